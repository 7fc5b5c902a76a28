// Sequential files (buffered streams without line-end translation) and the
// conversions between texts and 8-character identifiers.
#pragma once

#include <cstdio>

using SeqFile = FILE*;

// 8 characters, blank padded; as a text followed by a terminating zero.
constexpr int NAMEDID_LEN = 8;
using NamedId = char[NAMEDID_LEN + 1];

// mode "r", "w" or "a"; null for any other mode, a failed open or an
// object that is not a regular file.
SeqFile OPENSeq(const char* name, const char* mode);
void CLOSESeq(SeqFile file);
void ERASESeq(const char* name);

int READChar(SeqFile file);
int READCard8(SeqFile file);
int READInt32(SeqFile file);
void READStr(SeqFile file, char* out, int n);
int READNamedid(SeqFile file, char* out);
int READSlice(SeqFile file, char* out, int n);
int SEQReadStr(SeqFile file, char* out, int n);
int SEQReadBuff(SeqFile file, void* out, int n);
void skipeoln_(SeqFile file);
int ENDofFILE(SeqFile file);

void WRITEChar(char c, SeqFile file);
void WRITEStr(SeqFile file, const char* text);
void WRITEEoln(SeqFile file);
void fwriteln_(SeqFile file, const char* data, int n);
void SEQWriteStr(SeqFile file, const char* data, int n);
void SEQWriteBuff(SeqFile file, const void* data, int n);

long SEQFileSize(SeqFile file);
void SEQSeek(SeqFile file, long offset);

void* SEQCreateBuff(long size);
void SEQDestroyBuff(void* buffer, long size);

void NamedId2Str(char* out, const char* id);
void Str2NamedId(const char* text, char* out);
void CleanStr(char* out, const char* text, int n);
int AddrStrLen(const char* text);
void* FilePToA(void* p);
void* FileBuffToA(void* p);
