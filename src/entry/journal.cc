#include "entry/journal.h"

namespace korbal::entry {

void appendToJournal(const TDbfTable& subscriber, TDbfTable& journal, bool renewal)
{
    if (!journal.Active())
        return;
    journal.CheckBrowseMode();
    journal.Append();
    try {
        // The journal has the subscriber file's fields; each is copied by
        // name, whatever their order in either file.
        for (const auto& field : journal.Fields()) {
            if (field->Kind() != FieldKind::fkData)
                continue;
            if (const Field* from = subscriber.FindField(field->FieldName()))
                field->SetValue(from->Value());
        }
        journal.Post();
    } catch (...) {
        journal.Cancel();
        throw;
    }
    if (renewal)
        journal.Delete();
}

} // namespace korbal::entry
