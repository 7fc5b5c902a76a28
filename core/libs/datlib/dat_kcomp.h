// Compaction of the chained files of one data path.  Every chain that a
// record on the path refers to (from ISAM and RANDOM files, and from the
// elements of chains referred to themselves) is copied into a fresh chained
// file, the fresh files replace the old ones, and every reference is
// rewritten to the new header record number.  References to records that
// are not chain headers are cleared; chains nothing refers to are dropped.
//
// The work files PATCH1 (one record per chain) and PATCH2 (one record per
// reference) must be described as ISAM files; they are placed on the path
// and made anew.
#pragma once

// The number of bad headers plus broken chains; -1 when the path cannot be
// taken exclusively.
int CompactKettFilesOnPath(int path);

// Finishes a compaction of the path that was cut short after its copies
// were complete (the journal "KCOMP.JNL" of the path): the copies replace
// their files and the references are rewritten, each once.  1 when one
// was finished, 0 when there was none, -1 when the path is in use.  Before
// the journal is written the old files are untouched and nothing is to do.
int RecoverKettCompaction(int path);

// Called between the steps of a compaction ("journal", "renamed",
// "rewritten"); tests stop the process there.
extern void (*kett_compaction_step)(const char* step);
