// The natives of kit inet: the Sedona application's own non-blocking TCP and
// UDP sockets, bound to the BACnet interface address, and SHA-1.
#pragma once

#include "sedona/sedona.h"

// TcpSocket
Cell inet_TcpSocket_connect(SvmContext* vm, Cell* params);
Cell inet_TcpSocket_finishConnect(SvmContext* vm, Cell* params);
Cell inet_TcpSocket_write(SvmContext* vm, Cell* params);
Cell inet_TcpSocket_read(SvmContext* vm, Cell* params);
Cell inet_TcpSocket_close(SvmContext* vm, Cell* params);
// TcpServerSocket
Cell inet_TcpServerSocket_bind(SvmContext* vm, Cell* params);
Cell inet_TcpServerSocket_accept(SvmContext* vm, Cell* params);
Cell inet_TcpServerSocket_close(SvmContext* vm, Cell* params);
// UdpSocket
Cell inet_UdpSocket_open(SvmContext* vm, Cell* params);
Cell inet_UdpSocket_bind(SvmContext* vm, Cell* params);
Cell inet_UdpSocket_send(SvmContext* vm, Cell* params);
Cell inet_UdpSocket_receive(SvmContext* vm, Cell* params);
Cell inet_UdpSocket_close(SvmContext* vm, Cell* params);
Cell inet_UdpSocket_maxPacketSize(SvmContext* vm, Cell* params);
Cell inet_UdpSocket_idealPacketSize(SvmContext* vm, Cell* params);
Cell inet_UdpSocket_join(SvmContext* vm, Cell* params);
// Crypto
Cell inet_Crypto_sha1(SvmContext* vm, Cell* params);

// Sockets the application may hold open at once; opening one more fails as
// the system's own limit would.
constexpr int kInetMaxSockets = 64;

// Closes every socket the application left open, so that a restarted
// application can bind its ports again. VM thread only.
void inetSocketsReset();
