// Versions of record layouts, conversion primitives and the compaction of
// ISAM files.
//   version file  <data file>.ver: the description version a data file was
//                 created with, one decimal line
//   PATHCONV.ver  in a path's directory: the data version of its files
//                 (missing: 0)
//   PATHVER.DES   in the description directory: "PATH" n version ... "END."
//   FILEVER.DES   in the description directory: file id, path version,
//                 description version, conversion flag ... "END."
// A conversion writes the new copy of a file under the name CONVERT on the
// file's path and switches it in with RenameConvertFile.
#pragma once

struct FileDes;

// The file id under which conversions write the new copy ("CONVERT ").
extern const char CONVERT_ID[];

// Description version of file_id at path version path_ver from FILEVER.DES
// and its conversion flag (1: a plain record copy into the new layout);
// without an entry path_ver itself and flag 0.
int GetFileDesVer(const char* file_id, int path_ver, int* flag);
// The version PATHVER.DES expects for path; -1 without an entry.
int GetPathDesVer(int path);
// The number in the path's PATHCONV.ver; 0 when it is missing.
int GetPathVer(int path);
// Writes the path's PATHCONV.ver anew (library error 41 when it cannot).
void SetPathVer(int path, int version);
// Writes the file's version file anew (library error 12 when it cannot).
void SetVersion(const char* file_id, int version);
// The number in the file's version file; without one its description
// version negated.
int DAT_GetVersion(const char* file_id);
// The description version of the loaded description.
int GetFileDesVersion(const char* file_id);

// Deletes a described file's version file and data files (".dat" and
// ".idx" for ISAM files, the bare name otherwise), honouring SetRealName.
void EraseFile(const char* file_id);
// Switches the CONVERT copy of file_id in: the data files first, the
// version file last, under a switch note "CONVERT.sw" that lets an
// interrupted switch be finished (FinishConvertSwitch).  Answers 0 when
// every rename succeeded.
int RenameConvertFile(const char* file_id);
// Finishes a switch that a crash interrupted on the path: renames what is
// left of the CONVERT copy over the file the note names.  Call before
// anything reads the path's version files; harmless when no switch is open.
void FinishConvertSwitch(int path);

// Rebuilds an ISAM file by copying its records in the order of key 1 into
// a fresh copy (the file id with "_" for its first character) and switching
// the copy in.  The result of Open when the file cannot be opened, else the
// result of the switch (0 done).
int CompactIsam(const char* file_id);

// The data file name of a described file without extension (path text and
// file id or override, cut at the first blank), into out of 256 bytes.
void DataFileName(const FileDes* file, const char* file_id, char* out);
