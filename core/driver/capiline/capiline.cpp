// capiline: the line driver for ISDN boards reached through CAPI 2.0,
// locally (libcapi20) or on a remote CAPI server.  The nine entry points:
// settings, the board's manufacturer and controllers, the dispatcher, the
// channels and the wrapping of received SFF faxes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "cachannel.h"
#include "qxtrace.h"
#include "sff.h"
#include "smstab.h"
#include "specialparm.h"

// Filled in InitDriverInfo and read from then on by the rest of the driver. IncomingCall, for one,
// checks bReceiveDisabled here for each call that is offered.
tagDRIVERCONF g_conf;
uint16_t g_CardType = 0;
char g_szManufacturer[64];
uint16_t g_wControllers = 0;
// Only the first g_wControllers entries count. The list is filled when no controller is selected
// with 'contr'. Otherwise it stays zero and sp_contr is used in its place.
uint16_t g_Index2Controller[32];
// Controller number by channel number, where 0 means none was recorded. If controller 1 has 2
// channels and controller 2 has 30, entries 0 and 1 hold 1 and entries 2 to 31 hold 2.
uint16_t g_Channel2Controller[120];
uint16_t g_wChannels = 0;
int g_bCanSelect = 0, g_bSyncBlocks = 0, g_bCanExtend = 0, g_bCanPSTNSMS = 0;
uint16_t g_wBlockSize = 2048, g_wMaxBBlocks = 6, g_wBlocksAhead = 4;
// Raised by NotifyExit and cleared by InitDriver. While it is set, IncomingCall turns new calls
// away.
volatile int g_bPendingExit = 0;

// The sp_ variables are written through the pointers in g_SpecialParmDesc, so the type of each
// must fit its SP_ tag there: int for SP_BOOL, uint16_t for SP_WORD, uint8_t for SP_BYTE and char*
// for SP_TEXT.
int sp_ecm, sp_b9600, sp_dblnr, sp_ulaw, sp_iraw, sp_sfb3d;
uint16_t sp_contr, sp_cip, sp_ba, sp_bb, sp_bs, sp_dto, sp_smst10, sp_speed;
uint8_t sp_si;
char *sp_nk, *sp_smsc1, *sp_smsc2, *sp_smsc3, *sp_smsc4, *sp_ip, *sp_np, *sp_me;

namespace {

// Several text settings point at this one array by default, so a write through one of them would
// show in the others.
char g_empty[1] = "";
char g_ip[] = "00";
char g_np[] = "0";
// Sized from the constant itself, so the copy made in Defaults fits whatever the length of the
// default number.
char g_smsc1[sizeof(kSmsc1Default)];
char g_smsc2[sizeof(kSmsc2Default)];

// Ties each setting's name to its type and variable. A new setting goes before the closing null
// row and needs a starting value in Defaults, or it keeps what an earlier start left in it.
const tagSPECIALPARMDESC g_SpecialParmDesc[] = {
    {"ecm", SP_BOOL, &sp_ecm, 0},       {"b9600", SP_BOOL, &sp_b9600, 0},
    {"dblnr", SP_BOOL, &sp_dblnr, 0},   {"contr", SP_WORD, &sp_contr, 0},
    {"cip", SP_WORD, &sp_cip, 0},       {"ba", SP_WORD, &sp_ba, 0},
    {"bb", SP_WORD, &sp_bb, 0},         {"bs", SP_WORD, &sp_bs, 0},
    {"nk", SP_TEXT, &sp_nk, 0},         {"dto", SP_WORD, &sp_dto, 0},
    {"ulaw", SP_BOOL, &sp_ulaw, 0},     {"iraw", SP_BOOL, &sp_iraw, 0},
    {"smsc1", SP_TEXT, &sp_smsc1, 0},   {"smsc2", SP_TEXT, &sp_smsc2, 0},
    {"smsc3", SP_TEXT, &sp_smsc3, 0},   {"smsc4", SP_TEXT, &sp_smsc4, 0},
    {"smst10", SP_WORD, &sp_smst10, 0}, {"speed", SP_WORD, &sp_speed, 0},
    {"sfb3d", SP_BOOL, &sp_sfb3d, 0},   {"ip", SP_TEXT, &sp_ip, 0},
    {"np", SP_TEXT, &sp_np, 0},         {"me", SP_TEXT, &sp_me, 0},
    {"si", SP_BYTE, &sp_si, 0},         {nullptr, 0, nullptr, 0},
};

// Puts settings and derived state back to a known start, so that InitDriverInfo can run more than
// once. It has to run before the parameters are parsed, because it would overwrite what the user
// gave.
void Defaults() {
    std::memcpy(g_smsc1, kSmsc1Default, sizeof(g_smsc1));
    std::memcpy(g_smsc2, kSmsc2Default, sizeof(g_smsc2));
    sp_ecm = 1;
    sp_b9600 = 0;
    sp_dblnr = 1;
    sp_contr = 0;
    sp_cip = 4;
    sp_ba = sp_bb = sp_bs = 0;
    sp_nk = g_empty;
    sp_dto = 90;
    sp_ulaw = sp_iraw = 0;
    sp_smsc1 = g_smsc1;
    sp_smsc2 = g_smsc2;
    sp_smsc3 = sp_smsc4 = g_empty;
    sp_smst10 = 15;
    sp_speed = 0;
    sp_sfb3d = 1;
    sp_ip = g_ip;
    sp_np = g_np;
    sp_me = g_empty;
    sp_si = 0;
    g_CardType = 0;
    // Later steps only raise the extension and SMS flags and never lower them, so an ability of a
    // board used before would survive without this reset.
    g_bCanSelect = g_bSyncBlocks = g_bCanExtend = g_bCanPSTNSMS = 0;
    g_wBlockSize = 2048;
    g_wMaxBBlocks = 6;
    g_wBlocksAhead = 4;
    // Controllers appends at g_wControllers, so the count must be zero before each scan.
    g_wControllers = g_wChannels = 0;
    std::memset(g_Index2Controller, 0, sizeof(g_Index2Controller));
    std::memset(g_Channel2Controller, 0, sizeof(g_Channel2Controller));
}

// Shortens the text in place, so s must be writable. A text of 25 characters keeps its first 20,
// while null and shorter texts are left as they are.
void Cut20(char* s) {
    if (s != nullptr && std::strlen(s) > 20) s[20] = 0;
}

bool StartsWith(const char* s, const char* p) {
    return std::strncmp(s, p, std::strlen(p)) == 0;
}

// Picks the card type and the block figures from the start of the manufacturer string, with case
// respected. It runs after Defaults, whose figures it replaces, and before BlockParameters, where
// the user's own 'ba', 'bb' and 'bs' win over the ones chosen here.
void TuneByManufacturer(const char* m) {
    struct Row {
        uint16_t type;
        int select, sync;
        uint16_t ahead, size, blocks;
    };
    // The values follow the order of Row: type, select, sync, ahead, size, blocks. The "Bin" row
    // goes without sync and has 6 blocks ahead, which is just its maximum of 6, so BlockParameters
    // does not lower it.
    const Row avm{1, 1, 1, 4, 1024, 6}, bin{2, 1, 0, 6, 1024, 6}, hst{3, 1, 0, 4, 2048, 6};
    const Row* row = nullptr;
    if (StartsWith(m, "AVM"))
        row = &avm;
    else if (StartsWith(m, "Bin"))
        row = &bin;
    else if (StartsWith(m, "CAPI4Linux") || StartsWith(m, "Eic") || std::strstr(m, "HST High Soft"))
        row = &hst;
    if (row != nullptr) {
        g_CardType = row->type;
        g_bCanSelect = row->select;
        g_bSyncBlocks = row->sync;
        g_wBlocksAhead = row->ahead;
        g_wBlockSize = row->size;
        g_wMaxBBlocks = row->blocks;
    } else if (StartsWith(m, "IMK")) {
        // This type and the two below keep the block figures from Defaults (2048 bytes, 6 blocks,
        // 4 ahead). g_bCanSelect stays 0 for them, so voice is not offered.
        g_CardType = 5;
    } else if (StartsWith(m, "ITK")) {
        g_CardType = 4;
    } else if (StartsWith(m, "MUL")) {
        g_CardType = 6;
    } else {
        g_CardType = 0;
        QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "card type is unknown.\n");
    }
}

struct Profile {
    uint16_t controllers, bchannels;
    uint32_t b1, b2, b3;
    uint8_t manu0;
};
// Picks fields at fixed offsets from the 64-byte CAPI profile. The values must stand in the order
// of the members of Profile. The options at offset 4 are passed over, and byte 44 is the first one
// of the manufacturer's own area.
Profile ReadProfile(const uint8_t* p) {
    return {rd16(p), rd16(p + 2), rd32(p + 8), rd32(p + 12), rd32(p + 16), p[44]};
}
// Fax needs bit 4 in the masks of all three B-channel layers. A board with b1 and b2 at 0x1F but
// b3 at 0x0F is refused.
bool CanFax(const Profile& p) {
    return (p.b1 & 0x10) && (p.b2 & 0x10) && (p.b3 & 0x10);
}
// The flags hold for the driver as a whole. One controller with the ability is enough to set them,
// and a later one without it does not clear them.
void Abilities(const Profile& p) {
    if (p.b3 & 0x20) {
        g_bCanExtend = 1;
        QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "Extented protocol supported\n");
    }
    if (p.manu0 & 0x80) {
        g_bCanPSTNSMS = 1;
        QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "PSTN SMS supported\n");
    }
}

// Counts the usable channels, either on the selected controller or over all installed ones. For a
// selected controller any problem is an error. In the scan, a controller that fails or cannot fax
// is skipped, so the result can be 0 with *total still at 0.
uint32_t Controllers(uint16_t installed, uint16_t* total) {
    uint8_t prof[64];
    *total = 0;
    // The two controller tables stay zero on this path. ListenControllers and ConnectRequest look
    // at sp_contr first and so do not need them.
    if (sp_contr != 0) {
        if (sp_contr > installed) {
            QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "no such controller %hu\n", sp_contr);
            return QXERR_FAILED;
        }
        if (capi2_get_profile(sp_contr, prof) != 0) {
            QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "error on controller %hu\n", sp_contr);
            return QXERR_FAILED;
        }
        Profile p = ReadProfile(prof);
        if (!CanFax(p)) {
            QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "Controller %hu does not support FAX G3\n",
                    sp_contr);
            return QXERR_FAILED;
        }
        Abilities(p);
        *total = p.bchannels;
        QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "%hu Channels on controller %hu\n", *total, sp_contr);
        return 0;
    }
    for (uint16_t c = 1; c <= installed; ++c) {
        if (capi2_get_profile(c, prof) != 0) continue;
        Profile p = ReadProfile(prof);
        if (!CanFax(p)) {
            QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "Controller %hu does not support FAX G3\n", c);
            continue;
        }
        Abilities(p);
        // The second test keeps the index inside the table. With 100 channels counted and 30 more
        // on this controller, entries 100 to 119 are filled, the total becomes 130 and is then
        // clamped to 120.
        for (unsigned i = 0; i < p.bchannels && *total + i < 120; ++i)
            g_Channel2Controller[*total + i] = c;
        if (g_wControllers < 32) g_Index2Controller[g_wControllers++] = c;
        *total = static_cast<uint16_t>(*total + p.bchannels);
    }
    if (*total > 120) {
        // The channel lists and tables hold 120 channels.
        QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "%hu channels clamped to 120\n", *total);
        *total = 120;
    }
    QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "%hu Channels on %hu controllers\n", *total,
            g_wControllers);
    return 0;
}

// Settles the block figures in a fixed order: the user's values first (0 means not given), then
// the limits on the size, then the blocks ahead against the maximum. InitDispatcher registers with
// CAPI using these figures, so they must be final before InitDriver is called.
void BlockParameters() {
    if (sp_ba) g_wBlocksAhead = sp_ba;
    if (sp_bb) g_wMaxBBlocks = sp_bb;
    if (sp_bs) g_wBlockSize = sp_bs;
    if (g_wBlockSize > 2048) {
        g_wBlockSize = 2048;
        QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "parameter 'bs' too big, fixed to %d\n", g_wBlockSize);
    }
    // Boards of this manufacturer accept smaller blocks here. A 'bs' of 100 stays 100 for them and
    // is raised to 128 for others.
    if (StartsWith(g_szManufacturer, "Eic")) {
        if (g_wBlockSize < 80) {
            g_wBlockSize = 80;
            QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "parameter 'bs' too small (Eicon), fixed to %d\n",
                    g_wBlockSize);
        }
    } else if (g_wBlockSize < 128) {
        g_wBlockSize = 128;
        QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "parameter 'bs' too small, fixed to %d\n",
                g_wBlockSize);
    }
    // More blocks ahead than the maximum make no sense: 'ba' 8 with 'bb' 4 ends as 4 ahead.
    if (g_wMaxBBlocks < g_wBlocksAhead) {
        g_wBlocksAhead = g_wMaxBBlocks;
        QXTRACE(QXTL_WARN, QXTRACE_GENERAL, "parameter 'ba' too big, fixed to %d\n",
                g_wBlocksAhead);
    }
    if (g_wBlocksAhead == 0) g_wBlocksAhead = 1;
    QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "blocksize = %d, ahead = %d, max. b-blocks = %d\n",
            g_wBlockSize, g_wBlocksAhead, g_wMaxBBlocks);
}

} // namespace

// Must be called before InitDriver, since it loads CAPI and works out the channel count and block
// sizes that the dispatcher starts with. The info structure is written only after all checks have
// passed, so on an error it is left as the caller had it.
QXDRIVER_API uint32_t InitDriverInfo(QXSession* session, tagDRIVERCONF* conf, tagDRIVERINFO* info) {
    g_pSession = session;
    uint32_t rc = 0;
    _TT scope("InitDriverInfo", QXTRACE_GENERAL, &rc);
    QXCopyDriverConf(&g_conf, conf);
    QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "%s (DRVDLLVERSION=%d)\n", "capiline 1.0", DRVDLLVERSION);
    Defaults();
    if ((rc = ParseSpecialParameters(g_conf.szSpecialParms, g_SpecialParmDesc)) != 0) {
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "ParseSpecialParameters() failed: %s\n",
                ErrObj(rc).GetStr());
        return rc;
    }
    Cut20(sp_ip);
    Cut20(sp_np);
    Cut20(sp_me);
    // From here on CAPI is loaded, so each error exit below calls FreeCAPI before it returns.
    if ((rc = LoadCAPI(g_conf.szDevices)) != 0) {
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "LoadCAPI() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    std::memset(g_szManufacturer, 0, sizeof(g_szManufacturer));
    if (capi2_get_manufacturer(g_szManufacturer) != 0) {
        rc = 0x20000000 | (0x1109 & 0x0FFFFFFF);
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "capi2_getmanufacturer() failed: %s\n",
                ErrObj(rc).GetStr());
        FreeCAPI();
        return rc;
    }
    QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "CAPI2.0 is provided by %s\n", g_szManufacturer);
    TuneByManufacturer(g_szManufacturer);
    uint8_t prof[64];
    // Controller 0 asks for the installation as a whole. Only the first word, the number of
    // installed controllers, is used from this answer.
    if (capi2_get_profile(0, prof) != 0) {
        rc = QXERR_CLASS_HW | 0x1109;
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "capi2_get_profile() failed: %s\n",
                ErrObj(rc).GetStr());
        FreeCAPI();
        return rc;
    }
    uint16_t total = 0;
    if ((rc = Controllers(rd16(prof), &total)) != 0) {
        FreeCAPI();
        return rc;
    }
    std::memset(info, 0, sizeof(*info));
    info->wVersion = DRVDLLVERSION;
    info->wChannels = total;
    info->dwServices = QXSERVICE_FAX;
    if (g_bCanSelect) {
        info->dwServices |= QXSERVICE_VOICE;
        QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "Full voice support.\n");
    }
    if (g_bCanPSTNSMS) info->dwServices |= QXSERVICE_SMS;
    info->dwExtra = QXEXTRA_SFFLINES;
    info->dwOptions = QXOPTION_BRACKETS;
    // The caller is told how many channels the boards have, but the driver works with the smaller
    // of that and the configured number: 8 configured on a board with 30 gives 8.
    uint16_t wanted = static_cast<uint16_t>(g_conf.dwChannels & 0xFFFF);
    g_wChannels = wanted < total ? wanted : total;
    if (g_conf.dwInterDigitTimeout < 1000) {
        g_conf.dwInterDigitTimeout = 1000;
        QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "InterDigitTimeout fixed to 1000\n");
    } else if (g_conf.dwInterDigitTimeout > 14000) {
        g_conf.dwInterDigitTimeout = 14000;
        QXTRACE(QXTL_INFO, QXTRACE_GENERAL, "InterDigitTimeout fixed to 14000\n");
    }
    // Comes after TuneByManufacturer, as it starts from the figures chosen there and checks the
    // manufacturer for the lower limit.
    BlockParameters();
    return rc;
}

// The SMS tables and the exit flag are set first, because InitDispatcher starts the thread that
// hands messages to the channels.
QXDRIVER_API uint32_t InitDriver() {
    uint32_t rc = 0;
    _TT scope("InitDriver", QXTRACE_GENERAL, &rc);
    SmsInitTables();
    g_bPendingExit = 0;
    return rc = InitDispatcher();
}

// Stopping the dispatcher also unloads CAPI, so a new start has to begin with InitDriverInfo again
// and not with InitDriver.
QXDRIVER_API uint32_t ExitDriver() {
    uint32_t rc = 0;
    _TT scope("ExitDriver", QXTRACE_GENERAL, &rc);
    return rc = ExitDispatcher();
}

// Only raises the flag. Connections that already exist go on, and the thread keeps running until
// ExitDriver.
QXDRIVER_API uint32_t NotifyExit() {
    uint32_t rc = 0;
    _TT scope("NotifyExit", QXTRACE_GENERAL, &rc);
    g_bPendingExit = 1;
    return rc;
}

QXDRIVER_API uint32_t AllocChannel(uint16_t nr, QXChannel** out) {
    uint32_t rc = 0;
    _TT scope("AllocChannel", nr, &rc);
    // The nothrow form turns a lack of memory into an error code, which is how the entry points
    // report failure.
    auto* ch = new (std::nothrow) CAChannel;
    *out = ch;
    if (ch == nullptr) {
        rc = QXSysError(ENOMEM);
        QXTRACE(QXTL_ERROR, QXTRACE_GENERAL, "new BTChannel() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    // A channel whose Init fails is stopped and not handed out: the caller gets the error code and
    // a null pointer.
    if ((rc = ch->Init(nr)) != 0) {
        QXTRACE(QXTL_ERROR, nr, "Init() failed: %s\n", ErrObj(rc).GetStr());
        ch->Stop();
        *out = nullptr;
    }
    return rc;
}

// Only the low 16 bits choose the text, so QXERR_CLASS_HW | 0x1109 is looked up as 0x1109. A text
// that is too long is cut to fit, and the buffer always ends with a zero.
QXDRIVER_API void GetErrorName(uint32_t code, char* buffer, uint32_t length) {
    if (buffer == nullptr || length == 0) return;
    std::snprintf(buffer, length, "%s", ReasonName(static_cast<uint16_t>(code & 0xFFFF)));
}

// Puts a converting stream on top of the received SFF data. *out starts as the raw stream, so if
// the converter cannot be allocated the caller still holds its input beside the error code.
QXDRIVER_API uint32_t ConvertFaxRcvToQXStream(QXPageStream* in, QXPageStream** out) {
    uint16_t nr = in->GetNr();
    uint32_t rc = 0;
    _TT scope("ConvertFaxRcvToQXStream", nr, &rc);
    *out = in;
    auto* s = new (std::nothrow) SFF2MHRdStream(in, 4096, 4096, OS_INFINITE);
    if (s == nullptr) {
        rc = QXSysError(ENOMEM);
        QXTRACE(QXTL_ERROR, nr, "new SFF2MHRdStream() failed: %s\n", ErrObj(rc).GetStr());
        return rc;
    }
    s->SetNr(nr);
    *out = s;
    if ((rc = s->Create()) != 0) {
        *out = nullptr;
        QXTRACE(QXTL_ERROR, nr, "Create() failed: %s\n", ErrObj(rc).GetStr());
    }
    return rc;
}

// Voice needs no conversion, so the caller gets its own stream back.
QXDRIVER_API uint32_t ConvertVoiceRcvToQXStream(QXPageStream* in, QXPageStream** out) {
    uint32_t rc = 0;
    _TT scope("ConvertVoiceRcvToQXStream", in->GetNr(), &rc);
    *out = in;
    return rc;
}

QXDRIVER_API uint32_t ConvertVideoRcvToQXStream(QXPageStream* in, QXPageStream** out) {
    uint32_t rc = 0;
    _TT scope("ConvertVideoRcvToQXStream", in->GetNr(), &rc);
    *out = in;
    return rc;
}
