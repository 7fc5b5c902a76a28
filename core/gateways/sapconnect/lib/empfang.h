// Received documents delivered to SAP: fetched from alpha for the gateway
// user, exported into one delivery file and handed over with
// SX_OBJECT_RECEIVE; the shared date conversions and block file access.
#pragma once

#include <string>

#include "saprfc.h"

// Kinds of delivery file: 0 fax or telex, 1 voice, 2 video, 3 SMS.
const char* kind_extension(int kind);

int Empfang(const char* base, int* exported, int* kind);
int get_recv_record(long loginid, const char* base, int* exported, int* kind);
int gw_sms2txt(const char* base, int kind);
// 1 the WAV file is there; 0 failure; -2 the raw data are shorter than
// their 256-byte header.
int gw_voice2wav(const char* base);
int cll_sx_object_receive(RFC_HANDLE h, int* more);
int rd_binfile(const char* path, char* buffer, long offset, long* count, long size, int* ok);
int wr_binfile(const char* path, const char* data, long offset, long length, int* ok);
char* subst_qxx_date(const char* text, char* date, char* time);
char* subst_sap_date(const char* date, const char* time, char* text);
// The delivery file's base path of this destination: <workdir>/fdok.
std::string delivery_base();
