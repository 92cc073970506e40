#pragma once

#include <QPixmap>

namespace korbal::shell {

inline constexpr int BackgroundWidth = 638;
inline constexpr int BackgroundHeight = 407;

//! The main window's background: drawn by the program itself (a stack of
//! magazine covers and the program's name on a blue gradient).
QPixmap backgroundPicture();

} // namespace korbal::shell
