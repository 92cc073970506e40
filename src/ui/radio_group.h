#pragma once

#include <QGroupBox>
#include <QStringList>

#include <functional>

class QButtonGroup;
class QRadioButton;

namespace korbal::ui {

//! A framed group of radio buttons read and set by position (-1: none
//! checked), as the windows use them; OnClick runs when the operator picks
//! a button.
class RadioGroup : public QGroupBox {
public:
    explicit RadioGroup(const QString& caption = {}, QWidget* parent = nullptr);
    void setItems(const QStringList& items);
    QStringList items() const;
    int itemIndex() const;
    void setItemIndex(int index);
    QRadioButton* button(int index) const;
    std::function<void()> OnClick;

private:
    QButtonGroup* m_group;
};

} // namespace korbal::ui
