#include "stdenv/udpevent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

uint32_t EventAddress = 0;
uint16_t EventPort = 0;

namespace {

int receive_socket = -1;
int send_socket = -1;

} // namespace

int MakeSocket() {
    if (receive_socket >= 0) return 1;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        std::printf("socket() failed, errno = %d\n", errno);
        return 0;
    }
    sockaddr_in own{};
    get_myaddress(&own);
    own.sin_family = AF_INET;
    own.sin_port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&own), sizeof(own)) != 0) {
        std::printf("bind() failed, errno = %d\n", errno);
        close(s);
        return 0;
    }
    socklen_t len = sizeof(own);
    if (getsockname(s, reinterpret_cast<sockaddr*>(&own), &len) != 0) {
        std::printf("getsockname() failed, errno = %d\n", errno);
        close(s);
        return 0;
    }
    EventAddress = ntohl(own.sin_addr.s_addr);
    EventPort = ntohs(own.sin_port);
    receive_socket = s;
    return 1;
}

int QuorixSendEvent(uint32_t address, uint16_t port, a_event* event) {
    char buffer[EVENT_DATAGRAM_MAX];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof(buffer), XDR_ENCODE);
    bool encoded = xdr_a_event(&xdrs, event);
    u_int length = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    if (!encoded) {
        std::printf("encode failed!\n");
        return 0;
    }
    if (send_socket < 0) {
        send_socket = socket(AF_INET, SOCK_DGRAM, 0);
        if (send_socket < 0) {
            std::printf("socket() failed, errno = %d\n", errno);
            return 0;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    ssize_t sent =
        sendto(send_socket, buffer, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    if (sent != static_cast<ssize_t>(length)) {
        std::printf("sendto() failed, errno = %d\n", errno);
        return 0;
    }
    return 1;
}

int SendUDPEvent(uint32_t address, uint16_t port, a_event* event) {
    return QuorixSendEvent(address, port, event);
}

int QuorixGetEvent(void*, a_event* event) {
    if (receive_socket < 0) return 0;
    char buffer[EVENT_DATAGRAM_MAX];
    ssize_t n = recv(receive_socket, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n < 0) return 0;
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, static_cast<u_int>(n), XDR_DECODE);
    std::memset(event, 0, sizeof(*event));
    bool decoded = xdr_a_event(&xdrs, event);
    xdr_destroy(&xdrs);
    if (!decoded) {
        std::printf("decode failed!\n");
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_a_event), reinterpret_cast<char*>(event));
        return 0;
    }
    return 1;
}

int GetUDPEvent(void* unused, a_event* event) {
    return QuorixGetEvent(unused, event);
}
