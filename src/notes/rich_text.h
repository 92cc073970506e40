#pragma once

#include "notes/rtf.h"

#include <QByteArray>

class QTextDocument;

namespace korbal::notes {

//! Puts a document read from RTF or text into a rich text document.
void toTextDocument(const RtfDocument& source, QTextDocument& document);
//! What a rich text document holds, in the terms RTF is written in.
RtfDocument fromTextDocument(const QTextDocument& document);

//! Loads a notes file's bytes (RTF, else text) into a document.
void loadNotes(const QByteArray& bytes, QTextDocument& document);
//! The RTF of a document.
QByteArray saveNotes(const QTextDocument& document);

// Indents: the editor's lengths are screen pixels at 96 per inch, RTF's are
// twips (1440 per inch): 15 twips a pixel.
inline constexpr double TwipsPerPixel = 15.0;

} // namespace korbal::notes
