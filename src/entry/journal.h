#pragma once

#include "storage/dbf_table.h"

namespace korbal::entry {

//! Appends to the journal (MAJ.DBF) a copy of the subscriber's record as it
//! stands, pending changes included, so that the journal can be written
//! before the subscriber is saved: a change that reaches the subscriber file
//! is always in the journal first. A renewal's copy is marked deleted at
//! once (the deleted copies of the journal are the renewals). Nothing is
//! appended when the journal is not open.
void appendToJournal(const TDbfTable& subscriber, TDbfTable& journal, bool renewal);

} // namespace korbal::entry
