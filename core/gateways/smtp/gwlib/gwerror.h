// The 32-bit codes of the mail side and their texts.  0 is success; the
// top four bits give the class, the low 28 bits the detail.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t GW_CLASS_MASK = 0xF0000000u;
constexpr uint32_t GW_DETAIL_MASK = 0x0FFFFFFFu;
constexpr uint32_t GW_CLASS_SYSTEM = 0x10000000u;
constexpr uint32_t GW_CLASS_GATEWAY = 0x20000000u;
constexpr uint32_t GW_CLASS_LDAP = 0x30000000u;
constexpr uint32_t GW_CLASS_ALPHA = 0x40000000u;

constexpr uint32_t GW_FAILED = 0x20000000u;
constexpr uint32_t GW_TIMEOUT = 0x20000001u;
constexpr uint32_t GW_NOTFOUND = 0x20000002u;
constexpr uint32_t GW_NETERROR = 0x20000003u;
constexpr uint32_t GW_SENDFAILED = 0x20000004u;
constexpr uint32_t GW_TBI = 0x20000005u;
constexpr uint32_t GW_NOFAXROOT = 0x20000006u;
constexpr uint32_t GW_FATAL = 0x20000007u;

// The code of a system error number, of an LDAP result code and of an
// alpha status.
uint32_t SysError(int error);
uint32_t LdapError(int rc);
uint32_t AlphaStatus(long status);

// The text of the code into buffer: at most length - 1 characters and a
// terminating zero.
void GetErrorString(uint32_t code, char* buffer, size_t length);

// The text of one code, made for a trace call's last argument.
class ErrObj {
  public:
    explicit ErrObj(uint32_t code);
    const char* GetStr() const { return text_; }

  private:
    char text_[1024];
};
