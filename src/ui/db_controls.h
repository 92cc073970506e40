#pragma once

#include "storage/data_set.h"
#include "ui/edits.h"

#include <QWidget>

#include <functional>
#include <string>

class QToolButton;

namespace korbal::ui {

//! Ties a control to one field of a data source: tells it when the value
//! or the state changed, and finds the field by name each time (fields are
//! made anew whenever the table opens).
class FieldDataLink : public DataLink {
public:
    FieldDataLink() = default;
    ~FieldDataLink() override;
    FieldDataLink(const FieldDataLink&) = delete;
    FieldDataLink& operator=(const FieldDataLink&) = delete;

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_source; }
    void setFieldName(std::string name) { m_fieldName = std::move(name); }
    const std::string& fieldName() const { return m_fieldName; }
    DataSet* dataSet() const { return m_source ? m_source->GetDataSet() : nullptr; }
    //! The field on an open data set, else nullptr.
    Field* field() const;

    std::function<void(DataEvent)> onChange;

    void DataChanged(DataEvent event) override;
    void SourceDestroyed(DataSource& source) override;
    void SourceEnabledChanged(DataSource& source) override;

private:
    DataSource* m_source = nullptr;
    std::string m_fieldName;
};

//! An edit field showing one field of the current record. Typing puts the
//! data set in edit mode and writes the text into the field as it is typed,
//! so that exit handlers and posting see what is on the screen. The case,
//! the maximum length (the field's width unless set) and the mask are those
//! of the plain edit.
class DBEdit : public Edit {
public:
    explicit DBEdit(QWidget* parent = nullptr);
    void setDataSource(DataSource* source);
    void setDataField(const std::string& fieldName);
    FieldDataLink& link() { return m_link; }
    //! Read-only on its own, whatever the data set allows.
    void setReadOnlyField(bool readOnly);
    //! Which texts the field takes as they are typed. A text it refuses
    //! stays on the screen only, the record keeping its last value taken,
    //! for the window's exit handler to refuse with its message.
    std::function<bool(const QString& text)> Accepts;

protected:
    //! A field with a display format shows its value formatted while the
    //! edit does not have the focus, and as typed while it has it.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void refresh();
    void edited(const QString& text);
    bool formatted() const;

    FieldDataLink m_link;
    bool m_ownReadOnly = false;
    bool m_writing = false;
};

//! Buttons of a record navigator, in their order.
enum class NavButton { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };

//! The record navigator: ten buttons with their hints over a data source,
//! enabled according to the position and the state of the data set.
class DBNavigator : public QWidget {
public:
    explicit DBNavigator(QWidget* parent = nullptr);
    void setDataSource(DataSource* source);
    QToolButton* button(NavButton which) const;
    //! What a button does (also what a click on it runs).
    void press(NavButton which);
    //! Deleting asks "Supprimer l'enregistrement ?" first when set (default).
    bool ConfirmDelete = true;

private:
    void updateButtons();

    FieldDataLink m_link;
    std::vector<QToolButton*> m_buttons;
};

//! The grid's and the navigator's question before a record is deleted.
inline const char* const DeleteRecordQuestion = "Supprimer l'enregistrement ?";

} // namespace korbal::ui
