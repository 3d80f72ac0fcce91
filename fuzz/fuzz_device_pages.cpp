// "/dinfo" and "/info" answer handling: one input is the whole answer of the
// unit's web server (status line, headers, page) as the HTTP client receives
// it. It goes through the client's Content-Length rule
// (TcpIp::expectedAnswerLength, on every prefix length the read loop might
// see and on the whole), the client's UTF-8 decoding (textFromUtf8Bytes),
// and the device finder's
// judgement of a device page (DeviceFinder::judgeDeviceAnswer, with and
// without a known serial), its serial field (serialFromDeviceAnswer) and its
// reading of the info page's port (parseInfoAnswer).
//
// No sockets and no message thread are involved.

#include "FuzzSupport.h"

#include <qel_device_finder/qel_device_finder.h>
#include <qel_tcp_ip/qel_tcp_ip.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    vardo::fuzz::initialise();
    vardo::fuzz::shutdownAtExit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size >= (size_t) QEL::TcpIp::answerBufferSize) // the client's buffer holds one byte less
        return -1;

    const auto* bytes = reinterpret_cast<const char*> (data);

    // The read loop asks after every segment; a segment may end anywhere.
    for (size_t cut = size < 64 ? 0 : size - 64; cut < size; ++cut)
        (void) QEL::TcpIp::expectedAnswerLength (bytes, cut);
    const auto expected = QEL::TcpIp::expectedAnswerLength (bytes, size);
    if (expected < -1)
        __builtin_trap(); // documented as -1 or a length

    const auto answer = QEL::textFromUtf8Bytes (bytes, size); // as TcpIp::request makes it

    const auto notFound = QEL::DeviceFinder::isNotFoundAnswer (answer);
    const auto verdict = QEL::DeviceFinder::judgeDeviceAnswer (answer, "VARDORC", {}, "Vardo");
    const auto withSerial = QEL::DeviceFinder::judgeDeviceAnswer (answer, "VARDORC", "1000000002", "Vardo");
    if ((notFound || answer.length() < 200) && (verdict != -1 || withSerial != -1))
        __builtin_trap();

    const auto serial = QEL::DeviceFinder::serialFromDeviceAnswer (answer);
    if (serial != "Error" && ! answer.contains (serial))
        __builtin_trap();

    const auto info = QEL::DeviceFinder::parseInfoAnswer (answer);
    if (info.kind == QEL::DeviceFinder::InfoAnswer::Kind::port && (info.port < -9999 || info.port > 99999))
        __builtin_trap(); // five characters at most
    return 0;
}
