#include "qel_tcp_ip.h"

#include "qel_tcp_ip/Ipv4Address.cpp"
#include "qel_tcp_ip/Socket.cpp"
#include "qel_tcp_ip/TcpIp.cpp"
