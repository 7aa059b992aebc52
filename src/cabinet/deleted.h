// The cabinet's deleted areas: space the client freed and has not yet
// overwritten, listed in the file's header (a u16 count at 0x22, then a
// u32 offset and a u32 length for each area from 0x24). An area may still
// hold old mail: whole records, runs of mail blocks without their record
// head, or either cut off where the client wrote over it. Nothing found
// there is trusted more than any other record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "cabinet/source.h"

namespace drombix::cabinet {

/// One area of the list, as accepted.
struct DeletedArea {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t end() const { return offset + length; }
};

/// The header's list, checked.
struct DeletedList {
    std::vector<DeletedArea> areas;  ///< the entries accepted, in the list's order
    int skipped = 0;                 ///< entries refused: see readdeleted()
};

/// Reads the list of a file that begins with AOLVM100 (an empty list for
/// any other). `live` holds the offsets of the records the index lists,
/// sorted; `liveend(offset)` gives the end of the live record at `offset`
/// (0 when none lies there). An entry is refused, and counted, when it is
/// empty, begins inside the header's list, runs past the end of the file,
/// overlaps an area accepted before it, or overlaps a live record (the
/// index record included): such a list does not describe free space.
DeletedList readdeleted(const Source& src, const std::vector<std::uint64_t>& live,
                        const std::function<std::uint64_t(std::uint64_t)>& liveend);

/// One mail found in an area.
struct FoundMail {
    std::uint64_t offset = 0;          ///< of its record head, or of its first block
    std::vector<unsigned char> bytes;  ///< its blocks, from the first block on
    bool cut = false;                  ///< the record or the run of blocks ends early
};

/// Searches `area` for mail, in file order: records ("RS\0\0" and a
/// length) whose bytes are mail data, and runs of blocks whose first block
/// holds the header items ("AOLH", id 1 type 2 value 0), followed by the
/// blocks after it (no more than its item 2 says, and up to the next
/// mail's first block). A record or run that goes past the area's end is
/// taken up to it and marked cut. `found` gets each one.
void searcharea(const Source& src, const DeletedArea& area, const std::function<void(FoundMail&&)>& found);

}  // namespace drombix::cabinet
