#include "ui/db_controls.h"

#include "ui/application.h"
#include "ui/dialogs.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

namespace korbal::ui {

FieldDataLink::~FieldDataLink()
{
    if (m_source)
        m_source->RemoveLink(this);
}

void FieldDataLink::setDataSource(DataSource* source)
{
    if (source == m_source)
        return;
    if (m_source)
        m_source->RemoveLink(this);
    m_source = source;
    if (m_source)
        m_source->AddLink(this);
    if (onChange)
        onChange(DataEvent::deDataSetChange);
}

Field* FieldDataLink::field() const
{
    DataSet* ds = dataSet();
    if (!ds || !ds->Active() || m_fieldName.empty())
        return nullptr;
    return ds->FindField(m_fieldName);
}

void FieldDataLink::DataChanged(DataEvent event)
{
    if (onChange)
        onChange(event);
}

void FieldDataLink::SourceDestroyed(DataSource& source)
{
    if (&source == m_source)
        m_source = nullptr;
}

void FieldDataLink::SourceEnabledChanged(DataSource&)
{
    if (onChange)
        onChange(DataEvent::deDataSetChange);
}

DBEdit::DBEdit(QWidget* parent) : Edit(parent)
{
    m_link.onChange = [this](DataEvent) {
        if (!m_writing)
            refresh();
    };
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { guarded([&] { edited(text); }); });
    refresh();
}

void DBEdit::setDataSource(DataSource* source)
{
    m_link.setDataSource(source);
}

void DBEdit::setDataField(const std::string& fieldName)
{
    m_link.setFieldName(fieldName);
    refresh();
}

void DBEdit::setReadOnlyField(bool readOnly)
{
    m_ownReadOnly = readOnly;
    refresh();
}

void DBEdit::refresh()
{
    Field* f = m_link.field();
    DataSet* ds = m_link.dataSet();
    const bool usable = f && ds && !(ds->IsEmpty() && ds->State() == DataSetState::dsBrowse);
    // An empty table in browse state has no record to type into.
    setReadOnly(!usable || m_ownReadOnly || f->ReadOnly || !m_link.dataSource()->Enabled());
    if (maxLengthSet() == 0)
        QLineEdit::setMaxLength(f && f->DataType() == FieldType::ftString && f->Size() > 0 ? f->Size() : 32767);
    const bool typing = hasFocus() && !isReadOnly();
    const QString shown = usable ? QString::fromStdString(typing ? f->AsString() : f->DisplayText()) : QString();
    if (shown != text())
        setText(shown);
}

bool DBEdit::formatted() const
{
    Field* f = m_link.field();
    return f && !f->DisplayFormat.empty();
}

void DBEdit::focusInEvent(QFocusEvent* event)
{
    Edit::focusInEvent(event);
    if (formatted())
        refresh();
}

void DBEdit::focusOutEvent(QFocusEvent* event)
{
    Edit::focusOutEvent(event);
    if (formatted())
        refresh();
}

void DBEdit::edited(const QString& text)
{
    Field* f = m_link.field();
    if (!f || (Accepts && !Accepts(text)))
        return;
    DataSet& ds = *m_link.dataSet();
    m_writing = true;
    try {
        if (ds.State() == DataSetState::dsBrowse)
            ds.Edit();
        f->SetAsString(text.toStdString());
    } catch (...) {
        m_writing = false;
        refresh();
        throw;
    }
    m_writing = false;
}

namespace {

struct ButtonDef {
    NavButton which;
    const char* name;
    const char* hint;
    QStyle::StandardPixmap icon;
    const char* text;
};

const ButtonDef kButtons[] = {
    {NavButton::First, "First", "Premier enregistrement", QStyle::SP_MediaSkipBackward, "|<"},
    {NavButton::Prior, "Prior", "Enregistrement précédent", QStyle::SP_MediaSeekBackward, "<"},
    {NavButton::Next, "Next", "Enregistrement suivant", QStyle::SP_MediaSeekForward, ">"},
    {NavButton::Last, "Last", "Dernier enregistrement", QStyle::SP_MediaSkipForward, ">|"},
    {NavButton::Insert, "Insert", "Insérer enregistrement", QStyle::SP_FileDialogNewFolder, "+"},
    {NavButton::Delete, "Delete", "Supprimer enregistrement", QStyle::SP_TrashIcon, "-"},
    {NavButton::Edit, "Edit", "Modifier enregistrement", QStyle::SP_FileDialogDetailedView, "^"},
    {NavButton::Post, "Post", "Valider modifications", QStyle::SP_DialogApplyButton, "OK"},
    {NavButton::Cancel, "Cancel", "Annuler modifications", QStyle::SP_DialogCancelButton, "X"},
    {NavButton::Refresh, "Refresh", "Rafraîchir données", QStyle::SP_BrowserReload, "R"},
};

} // namespace

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const ButtonDef& def : kButtons) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromUtf8(def.name));
        b->setToolTip(QString::fromUtf8(def.hint));
        b->setAccessibleName(QString::fromUtf8(def.hint));
        b->setIcon(style()->standardIcon(def.icon));
        b->setText(QString::fromUtf8(def.text));
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, which = def.which] { guarded([&] { press(which); }); });
        layout->addWidget(b);
        m_buttons.push_back(b);
    }
    m_link.onChange = [this](DataEvent) { updateButtons(); };
    updateButtons();
}

void DBNavigator::setDataSource(DataSource* source)
{
    m_link.setDataSource(source);
}

QToolButton* DBNavigator::button(NavButton which) const
{
    return m_buttons.at(std::size_t(which));
}

void DBNavigator::press(NavButton which)
{
    DataSet* ds = m_link.dataSet();
    if (!ds || !ds->Active())
        return;
    switch (which) {
    case NavButton::First: ds->First(); break;
    case NavButton::Prior: ds->Prior(); break;
    case NavButton::Next: ds->Next(); break;
    case NavButton::Last: ds->Last(); break;
    case NavButton::Insert: ds->Insert(); break;
    case NavButton::Delete:
        if (!ConfirmDelete || dialogs().confirm(QString::fromUtf8(DeleteRecordQuestion)) == Answer::Yes)
            ds->Delete();
        break;
    case NavButton::Edit: ds->Edit(); break;
    case NavButton::Post: ds->Post(); break;
    case NavButton::Cancel: ds->Cancel(); break;
    case NavButton::Refresh: ds->Refresh(); break;
    }
    updateButtons();
}

void DBNavigator::updateButtons()
{
    DataSet* ds = m_link.dataSet();
    const bool active = ds && ds->Active() && m_link.dataSource()->Enabled();
    const bool editing = active
        && (ds->State() == DataSetState::dsEdit || ds->State() == DataSetState::dsInsert);
    const bool browse = active && !editing;
    const bool empty = !active || ds->IsEmpty();
    button(NavButton::First)->setEnabled(browse && !ds->Bof());
    button(NavButton::Prior)->setEnabled(browse && !ds->Bof());
    button(NavButton::Next)->setEnabled(browse && !ds->Eof());
    button(NavButton::Last)->setEnabled(browse && !ds->Eof());
    button(NavButton::Insert)->setEnabled(browse);
    button(NavButton::Delete)->setEnabled(browse && !empty);
    button(NavButton::Edit)->setEnabled(browse && !empty);
    button(NavButton::Post)->setEnabled(editing);
    button(NavButton::Cancel)->setEnabled(editing);
    button(NavButton::Refresh)->setEnabled(browse);
}

} // namespace korbal::ui
