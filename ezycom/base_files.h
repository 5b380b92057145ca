// Replacing a base's two files as one step. A rewrite writes the new header
// and text files beside the base as MSGHnnn.$$$ and MSGTnnn.$$$, makes them
// durable, and commits by renaming the header file to MSGHnnn.$$C; only then
// are the two moved over the base's files. A run killed before the commit
// leaves the old base whole (the next rewrite removes the $$$ files); one
// killed after it leaves a committed pair that the next rewrite moves into
// place, so the base is always the old base or the new one. A last-read
// pointer that moves with the rewrite goes by MSGHnnn.$$L, written before
// the commit: a run killed after the commit moves the pointer as it moves
// the files, so the pointer always names a message of the base in place.
// MSGHnnn.$$O, also written before the commit, records the lengths of the
// base as the rewrite read it: records another program appends after the
// commit, before the moves, are added to the new files when the moves are
// finished, so none is lost. The commit and the moves go on under
// EZYMSG.NOW, made durable first: a reader that honours it never sees the
// new text file under the old header file, and one a kill or a power cut
// leaves in place keeps such readers out until the next run has finished
// the moves.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ezycom/bbs_semaphore.h"
#include "ezycom/message_base.h"

namespace quasp::ezycom {

struct RewriteFiles {
  std::string header;     // MSGHnnn.$$$ beside the base's header file
  std::string text;       // MSGTnnn.$$$
  std::string committed;  // MSGHnnn.$$C
  std::string last_read;  // MSGHnnn.$$L: the pointer move of a rewrite
  std::string as_read;    // MSGHnnn.$$O: the base's lengths as the rewrite read it
};

// A base's last-read pointer as a rewrite moves it.
struct PointerMove {
  uint16_t from = 0, to = 0;
};

// The lengths of a base's files when a rewrite read it.
struct BaseLengths {
  uint64_t header = 0, text = 0;
};

RewriteFiles RewriteFilesFor(const std::string& msgbase, int base);

// Finishes what an interrupted rewrite of `base` left, under EZYMSG.NOW: a
// committed pair is moved into place (true is returned), with its pointer
// move when the pointer still holds the value it moves from, and with the
// records another program appended to the base since the commit added at
// its end; files of an uncommitted one are deleted. A base that another
// program replaced since (shorter than the rewrite read it) is kept, and the
// committed pair dropped with its pointer move undone.
bool FinishInterruptedRewrite(BaseFiles& bases, int base);

// At start-up, under the run lock: finishes what interrupted rewrites left in
// AREA1 to AREA10, so that no command works on a base half replaced, and
// removes an EZYMSG.NOW that a killed run left (only once the bases it kept
// readers out of are whole).
void FinishInterruptedRewrites(BaseFiles& files);

// The base number a file of base directory AREA<directory> belongs to, from
// the digits after "MSGH"/"MSGT" (their leading digits; 000 in AREA10 is base
// 1000); 0 when the digits name no base of that directory.
int BaseNumberOfFile(int directory, std::string_view name);

// Both temporary files are complete and durable and closed, and so are the
// base's own files, which had the lengths `as_read` when the rewrite read
// them: commits them, sets the base's last-read pointer to `move.to` when
// there is a move (durably, before its record goes), and moves them over
// the base's files, all under EZYMSG.NOW.
void CommitRewrite(BaseFiles& bases, int base, const std::optional<PointerMove>& move,
                   const BaseLengths& as_read);

// True when the base's header or text file on disk no longer has the length
// it had when the rewrite read it: another program wrote to the base.
bool BaseChangedSince(const std::string& msgbase, int base, uint64_t header_length,
                      uint64_t text_length);

}  // namespace quasp::ezycom
