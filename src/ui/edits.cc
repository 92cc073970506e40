#include "ui/edits.h"

#include <QValidator>

namespace korbal::ui {

namespace {

//! Turns what is typed to one case; everything else is accepted as typed.
class CaseValidator : public QValidator {
public:
    CaseValidator(CharCase charCase, QObject* parent) : QValidator(parent), m_case(charCase) {}
    State validate(QString& input, int&) const override
    {
        input = m_case == CharCase::Upper ? input.toUpper() : input.toLower();
        return Acceptable;
    }

private:
    CharCase m_case;
};

} // namespace

QString inputMaskFromEditMask(const QString& editMask)
{
    // The mask proper is the part before the first unescaped ";"; its third
    // part, when given, is the blank character.
    QString mask;
    QChar blank = QLatin1Char(' ');
    int section = 0;
    bool escaped = false;
    QString rest;
    for (int i = 0; i < editMask.size(); ++i) {
        const QChar c = editMask[i];
        if (!escaped && c == QLatin1Char(';')) {
            ++section;
            continue;
        }
        escaped = !escaped && c == QLatin1Char('\\');
        if (section == 0)
            mask += c;
        else if (section == 2)
            blank = c;
    }
    QString out;
    escaped = false;
    for (int i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        if (escaped) {
            out += c;
            escaped = false;
            continue;
        }
        switch (c.unicode()) {
        case '\\': out += c; escaped = true; break;
        case 'A': out += QLatin1Char('N'); break; // letter or digit, required
        case 'a': out += QLatin1Char('n'); break;
        case 'L': out += QLatin1Char('A'); break; // letter, required
        case 'l': out += QLatin1Char('a'); break;
        case 'C': out += QLatin1Char('X'); break; // any character, required
        case 'c': out += QLatin1Char('x'); break;
        case '0': out += QLatin1Char('9'); break; // digit, required
        case '9': out += QLatin1Char('0'); break;
        case '#': out += QLatin1Char('#'); break;
        case '!': break; // blank trimming: the field is trimmed anyway
        case '<':
            if (i + 1 < mask.size() && mask[i + 1] == QLatin1Char('>')) {
                out += QLatin1Char('!');
                ++i;
            } else {
                out += c;
            }
            break;
        case '>': out += c; break;
        default:
            // A letter Qt would read as a mask character stays literal.
            if (QStringLiteral("NnXxDdHhBb").contains(c))
                out += QLatin1Char('\\');
            out += c;
        }
    }
    if (out.isEmpty())
        return {};
    return out + QLatin1Char(';') + blank;
}

Edit::Edit(QWidget* parent) : QLineEdit(parent)
{
}

void Edit::setCharCase(CharCase charCase)
{
    m_charCase = charCase;
    applyCase();
}

void Edit::applyCase()
{
    delete validator();
    if (m_charCase != CharCase::Normal) {
        setValidator(new CaseValidator(m_charCase, this));
        QString t = text();
        int pos = 0;
        validator()->validate(t, pos);
        if (t != text())
            setText(t);
    } else {
        setValidator(nullptr);
    }
}

void Edit::setMaxLength(int length)
{
    m_maxLength = length;
    QLineEdit::setMaxLength(length > 0 ? length : 32767);
}

void Edit::setEditMask(const QString& editMask)
{
    setInputMask(inputMaskFromEditMask(editMask));
}

} // namespace korbal::ui
