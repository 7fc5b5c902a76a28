// Mail out through the mail host (SG_MAHOST, port SG_GWSPP) by libcurl's
// SMTP client, and the fallback of a refused mail to the default address.
#pragma once

#include <gmime/gmime.h>

#include <cstdint>
#include <string>

// One delivery of the message to its To, Cc and Bcc addresses, each once.
// The reverse path is the Return-Path header, else the gateway's own
// address umgw@SG_MYDOM; report mails use "" (the null path).  0; Network
// error (the mail host unreachable, its check reset); Send failed when
// the mail host refused with a 5xx reply (its text in reason); Failed.
uint32_t SmtpSend(GMimeMessage* msg, std::string* reason, const char* reversePath = nullptr);
// SmtpSend; a refused mail goes to SG_MADEFU as "Undeliverable Mail to
// <first To>" with the refused mail attached and the null reverse path, and
// then counts as sent.  A second refusal is Fatal error.  reversePath as
// for SmtpSend.
uint32_t SmtpMail(GMimeMessage* msg, const char* reversePath = nullptr);
// Ends the SMTP session that SmtpSend keeps open for the next mail.
void SmtpClose();
