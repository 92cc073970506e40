#pragma once

#include <QLineEdit>
#include <QString>

namespace korbal::ui {

//! Letter case an edit forces on what is typed.
enum class CharCase { Normal, Upper, Lower };

//! The entry-mask notation of the windows (">aaa", "99/99/0000") in the
//! notation of Qt's input masks: the same shape, other letters.
QString inputMaskFromEditMask(const QString& editMask);

//! A plain edit field with case forcing, maximum length and entry mask.
class Edit : public QLineEdit {
public:
    explicit Edit(QWidget* parent = nullptr);
    void setCharCase(CharCase charCase);
    CharCase charCase() const { return m_charCase; }
    //! 0: no limit (data-aware edits then take their field's width).
    void setMaxLength(int length);
    int maxLengthSet() const { return m_maxLength; }
    void setEditMask(const QString& editMask);
    //! The hint shown when the pointer rests on the field.
    void setHint(const QString& hint) { setToolTip(hint); }

protected:
    void applyCase();

private:
    CharCase m_charCase = CharCase::Normal;
    int m_maxLength = 0;
};

} // namespace korbal::ui
