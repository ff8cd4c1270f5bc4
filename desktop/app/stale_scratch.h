// Start-up's clearing of the scratch that killed runs leave behind: the
// temporary files of unfinished writes (platform/atomic_file.h) in the
// program's folders of the data and cache dirs and of the temp dir, and the
// MP3 exports' scratch folders of runs that have ended; and the temporary
// files that killed writes left in the folders the user chose for the
// last outputs (desktop/commands/output_folders).  Nothing of a live writer
// or run is touched, nor anything that is not the program's own.
//
// Thread rules: any thread; reads the environment and removes files only.
// A large stem cache takes a moment to walk, so main runs it on a thread of
// its own.
#pragma once

namespace desktop {

// Sweeps, removing temporary files whose writer is gone
// (platform::remove_stale_temporaries): the data dir's "com.corvane.app"
// and "corvane" and the cache dir's "com.corvane.app" and "corvane", each
// with every folder below it; the temp dir itself, and each real folder of
// this user there whose name starts with "corvane" (the program's folders
// when there is no data or cache dir) with every folder below it; each
// remembered output folder alone, not the folders below it, which the
// program did not write to.  Then removes the export scratch folders of
// ended runs (platform::remove_ended_runs_temp_dirs).  Failures are
// ignored.
void remove_stale_scratch();

}  // namespace desktop
