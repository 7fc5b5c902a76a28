// Translation between the GSM 7-bit default alphabet and ISO 8859-1.
#pragma once

#include <cstdint>

extern uint8_t gsm2iso[128];
extern uint8_t iso2gsm[256];

// Builds both tables; called once by a driver's InitDriver.
void SmsInitTables();
