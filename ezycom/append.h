// Appending a message to a base: the one way the tosser, the netmail import
// and the maintenance commands add mail, so the order of its writes (text
// before the header that points at it) is decided in one place.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "msgbase/base_store.h"

namespace quasp::ezycom {

using msgbase::BaseMark;
using msgbase::NulCounted;

// Makes base `n` current and appends a message to it: the pieces of `text`
// one after another, a NUL, then the current header, with TextStart and
// TextLength set, as the base's new last record. Both are queued (see
// QueueMessage): they are written at the ends the base has when the queue
// is written, after any records another program appended meanwhile, the
// text before the header. Returns the new record's number.
//
// While claims are open (BeginClaims) a message the interrupted run already
// stored is not appended again: its record number is returned instead.
int32_t AppendMessage(int n, std::initializer_list<std::string_view> text, NulCounted nul);

// Writes the current base's queued messages and makes its text and header
// files durable.
void SyncCurrentBase();

// Called before the first append to each base after ResetMarks(), with the
// base as it stands (the tosser records it beside its checkpoint). Empty: no
// watching.
void WatchAppends(std::function<void(const BaseMark&)> watcher);
// Forgets which bases were announced; bases in `already` count as announced.
void ResetMarks(const std::vector<BaseMark>& already = {});

// Resuming after an interruption: the records after each mark were written
// by the interrupted run, in the order its messages come again, with any
// the BBS appended in between. An append to a marked base first looks for
// the message among the records after the last one claimed: the same names,
// subject, date, length and text mean it is stored, and it is claimed
// instead of written (the BBS's records it passes over stay as they are).
// The first message not found ends the claims of its base; it and the ones
// after it are stored, after every record the base holds. Their texts may
// already lie in the text file without their records (the run was stopped
// between the two): found in the first stretch after the last claimed text
// that no record's text covers, each is taken as it is and only its record
// is written. Text there that is not theirs is written over when nothing
// follows it, and otherwise left and counted in the log.
void BeginClaims(const std::vector<BaseMark>& marks);
void EndClaims();

// After a restart of the system that may have lost writes not yet synced:
// the records at the end of base `n` whose text did not reach the disk with
// them (the text file ends before their text does) are cut off, so that no
// header points past its text, nor, once new texts are appended, at another
// message's. Their messages are tossed again from their packets. A base
// without files is left alone. Returns how many records went.
int32_t DropRecordsPastText(int n);

}  // namespace quasp::ezycom
