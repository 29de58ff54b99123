/*
 * Opens the output of one pack and paces its progress dots. OpenArchiveOutput creates the
 * temporary archive through the target and wraps it in a sink seeded with the earlier packs' dot
 * count. It fails if TakePermissions on the sink's file fails. AdvanceProgress counts entries, and
 * at each dot it drains the sink first.
 */
#include "archive/pack_output.h"

#include <utility>

namespace packing {

PackObserver& Observer(const PackRequest& request) {
    // Function-local static: one printing observer shared by every request that names none.
    static PackObserver printed_lines;
    return request.observer != nullptr ? *request.observer : printed_lines;
}

host::Status AdvanceProgress(ArchiveOutput& archive) {
    std::int32_t& dots = archive.sink.dots();
    ++dots;
    if (dots < archive.request.dot_every) return {};
    dots = 0;
    // What is gathered reaches the archive first; when it cannot, no dot.
    VARKEL_TRY(archive.sink.Drain());
    Observer(archive).Dot();
    return {};
}

host::Result<ArchiveOutput> OpenArchiveOutput(const PackRequest& request, ArchiveTarget& target) {
    host::File writable;
    host::Result<PackedArchive> packed = target.Create(writable);
    if (!packed) return packed.error();
    const host::FileIdentity identity = packed.value().identity();
    ArchiveSink sink(std::move(writable), /*streamed=*/false, request.dots_so_far);
    ArchiveOutput archive{request, std::move(packed.value()), std::move(sink), target.archive().shown, identity, target.replaced_identity(),
                          FileOpener()};
    if (host::Status kept = archive.packed->TakePermissions(archive.sink.file()); !kept) {
        return kept.error();
    }
    return archive;
}

}  // namespace packing
