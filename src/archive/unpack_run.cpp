#include "archive/unpack_run.h"

#include "report/report.h"

namespace unpacking {

UnpackObserver& ObserverOf(const UnpackRequest& request) {
    static UnpackObserver printed_lines;
    return request.observer != nullptr ? *request.observer : printed_lines;
}

Extractor::BeforeMaking BeforeMakingFor(const UnpackRequest& request) {
    if (request.observer == nullptr) return nullptr;
    return [observer = request.observer](const std::string& path) { observer->BeforeMaking(path); };
}

// The line the job's output has always had; why it failed goes to standard
// error, for a person, so that the output lines stay as scripts know them.
void ReportCannotWrite(const RecordName& name, const host::Error& reason) {
    report::Error(report::Kind::CouldNotWrite, name.shown);
    // Tar's output has no other line for it: a record without a name too.
    if (!name.typed.empty() || report::TarOutput()) {
        report::Note(name.typed, "cannot write", reason);
    }
}

// -v: the path just restored, on standard error.
void SayRestored(const UnpackRun& run, const RecordName& name) {
    if (run.request.manner.list_names && !name.typed.empty()) report::Name(name.typed);
}

// A file that could not be completed keeps what was written (it may hold the
// only copy of the start of a file): the line says so, after the error that
// stopped it.
void ReportPartial(const RecordName& name) { report::Error(report::Kind::PartialFile, name.shown); }

// Ends a run of records without a name: tells how many were not shown.
void EndUnnamedRun(UnpackRun& run) {
    if (const long long not_shown = run.unnamed.End(); not_shown > 0) {
        ObserverOf(run.request).UnnamedNotShown(not_shown);
    }
}

// A record whose file is not made: each counts as a failure; past the first
// ones of a run, records without a name are only counted.
void ReportNotWritten(UnpackRun& run, const RecordName& name, const host::Error& reason) {
    // Nothing more can be made once the output directory itself is gone:
    // one line says so, and the unpack stops (UnpackRecord).
    if (run.extractor.OutputRemoved()) {
        EndUnnamedRun(run);
        const std::string& output = run.request.output.shown;
        report::Error(report::Kind::OutputDirectoryRemoved, output.empty() ? "." : output);
        run.output_removed = true;
        return;
    }
    if (!name.typed.empty() || run.unnamed.Show()) {
        ReportCannotWrite(name, reason);
        return;
    }
    report::Record(report::Kind::CouldNotWrite);
}

// The end of the archive ends a run of records without a name too: its
// count comes before the error.
Step ReportTruncated(UnpackRun& run) {
    EndUnnamedRun(run);
    report::Error(report::Kind::TruncatedArchive, run.archive_name);
    run.problem_reported = true;
    return Step::Stop;
}

// Where decoding stopped before the archive's last record: at a read that
// failed (an archive that cannot be read is not a short one), at damage, or
// at the end of the data.
Step ReportEarlyStop(UnpackRun& run) {
    EndUnnamedRun(run);
    ReportDecodeProblem(run.walk.problem(), run.archive_name);
    run.problem_reported = true;
    return Step::Stop;
}

// Moves past the data of an entry that is not recreated; where the archive
// ends on the way, the walk ends and says why.
Step PassOver(UnpackRun& run) {
    run.walk.SkipUnchecked();
    return Step::Next;
}

// Sets each directory's own owner, mode and time, the deepest and latest
// first, reaching each afresh from the output directory.
void ApplyDirectoryAttributes(UnpackRun& run) {
    for (auto it = run.directories.rbegin(); it != run.directories.rend(); ++it) {
        host::Result<host::Folder> folder = run.extractor.Reach(it->path);
        if (folder) {
            run.attributes.Apply(folder.value(), it->attributes, names::Typed(it->path));
        } else {
            // The folder is not followed through a link put in its place,
            // nor reached after a failure; its mode, owner and time stay
            // as made, and a person is told which and why.
            report::Error(report::Kind::NotRestored, names::Typed(it->path),
                          "attributes not restored", folder.error());
        }
    }
}

}  // namespace unpacking
