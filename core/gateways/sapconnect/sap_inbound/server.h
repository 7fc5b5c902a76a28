// sap_inbound: the registered RFC server program of the SAP gateway.
#pragma once

// The program after its options: registration, dispatch and the pause
// between registrations; answers the exit status.
int server_main(char** argv, const char* destination, bool verbose);
