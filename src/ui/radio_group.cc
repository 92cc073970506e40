/*
 * Wraps a QButtonGroup inside a group box so that each radio button is known by its position.
 * setItems gives each new button its index as its id, itemIndex reads the checked id (-1 when
 * none), and setItemIndex checks by that id or clears the check. Only clicks by the operator reach
 * OnClick, which runs through guarded.
 */
#include "ui/radio_group.h"

#include "ui/application.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace korbal::ui {

RadioGroup::RadioGroup(const QString& caption, QWidget* parent) : QGroupBox(caption, parent)
{
    m_group = new QButtonGroup(this);
    new QVBoxLayout(this);
    // idClicked comes from clicks, not from setChecked, so checking a button from setItemIndex
    // does not run OnClick.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int) {
        if (OnClick)
            guarded(OnClick);
    });
}

void RadioGroup::setItems(const QStringList& items)
{
    // The old buttons leave the group before they are deleted, so ids 0 to n-1 are free for the
    // new list.
    for (QAbstractButton* b : m_group->buttons()) {
        m_group->removeButton(b);
        delete b;
    }
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        // The id is the position, so items {"A","B"} give ids 0 and 1, which is the numbering
        // itemIndex and setItemIndex use.
        m_group->addButton(b, i);
        layout()->addWidget(b);
    }
}

QStringList RadioGroup::items() const
{
    QStringList out;
    for (QAbstractButton* b : m_group->buttons())
        out << b->text();
    return out;
}

int RadioGroup::itemIndex() const
{
    return m_group->checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    // An index that has no button, such as -1 or one past the end, falls through to clearing the
    // check.
    if (QAbstractButton* b = m_group->button(index)) {
        b->setChecked(true);
        return;
    }
    // No button: none checked, which an exclusive group allows only for a moment.
    if (QAbstractButton* checked = m_group->checkedButton()) {
        // In an exclusive group, setChecked(false) on the checked button has no effect, so
        // exclusivity is off for that one call.
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
}

QRadioButton* RadioGroup::button(int index) const
{
    // setItems creates every button in the group as a QRadioButton, which is why the cast holds;
    // an unknown index gives null.
    return static_cast<QRadioButton*>(m_group->button(index));
}

} // namespace korbal::ui
