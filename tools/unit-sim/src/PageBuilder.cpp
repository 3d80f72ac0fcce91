/*
 * Composes each HTTP answer as one string: answer adds the status line and headers with a
 * Content-Length matching the body, and each page function fills a body from the unit's identity.
 * devicePage follows the faults: an error page, a short raw answer cut to an exact length, or the
 * normal page padded until it holds no stray "404" and reaches the minimum length. infoPage
 * renames the port field or answers with status 500 by fault.
 */
#include "PageBuilder.h"

namespace unitsim
{
namespace
{
constexpr std::size_t minimumPageLength = 200;

std::string answer (const std::string& status, const std::string& contentType, const std::string& body)
{
    // Connection: close is sent even when the keep-open fault holds the socket open.
    return "HTTP/1.1 " + status + "\r\n"
         + "Server: Morvane-Vardo\r\n"
         + "Content-Type: " + contentType + "\r\n"
         + "Content-Length: " + std::to_string (body.size()) + "\r\n"
         + "Connection: close\r\n\r\n"
         + body;
}

std::string deviceFields (const PageBuilder::Identity& identity)
{
    return "<p>Device: " + identity.deviceTag + "</p>\n"
           "<p>Type: " + identity.typeText + "</p>\n"
           "<p>SNR: \"" + identity.serial + "\"</p>\n"
           "<p>IP: " + identity.address + "</p>\n";
}
} // namespace

std::string PageBuilder::devicePage (const Identity& identity, const FaultSet& faults)
{
    if (faults.page404)
    {
        std::string body = "<html><head><title>Error 404</title></head><body>\n"
                           "<h1>Error 404</h1><p>Not Found</p>\n"
                         + deviceFields (identity) + "</body></html>\n";
        return answer ("404 Not Found", "text/html", body);
    }

    if (faults.shortPage)
    {
        // The short page carries no Content-Type or Content-Length.
        std::string text = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + identity.deviceTag + " " + identity.typeText
                         + " SNR: \"" + identity.serial + "\"";
        const auto length = static_cast<std::size_t> (faults.shortLength);
        // Padded with dots or cut, so the result is exactly shortLength characters, e.g. 150.
        if (text.size() < length)
            text.append (length - text.size(), '.');
        text.resize (length);
        return text;
    }

    std::string body = "<html><head><title>Morvane Vardo</title></head><body>\n"
                       "<h1>Morvane Vardo</h1>\n"
                     + deviceFields (identity) + "<p>Firmware: 1.0.0</p>\n</body></html>\n";

    auto page = answer ("200 OK", "text/html", body);
    // A "404" anywhere but at the start reads as an error page, and the
    // content length is the one number here that can form one by chance.
    for (int spare = 0; spare < 3 && page.find ("404", 1) != std::string::npos; ++spare)
    {
        // Inserted before the final newline, so the body still ends with a line break.
        body.insert (body.size() - 1, " ");
        page = answer ("200 OK", "text/html", body);
    }
    // Each turn rebuilds the headers so Content-Length stays right; the page grows by one, or two
    // when the length gains a digit.
    while (page.size() < minimumPageLength)
    {
        body.insert (body.size() - 1, " ");
        page = answer ("200 OK", "text/html", body);
    }
    return page;
}

std::string PageBuilder::infoPage (const Identity& identity, std::uint16_t streamPort, const FaultSet& faults)
{
    // With infoNoPort the number appears under "udp", so the answer has no "port" key.
    const std::string portField = faults.infoNoPort ? "\"udp\": " : "\"port\": ";
    const std::string body = "{" + portField + std::to_string (streamPort) + ", \"ip\": \"" + identity.address
                           + "\", \"serial\": \"" + identity.serial + "\"}";
    return answer (faults.info500 ? "500 Internal Server Error" : "200 OK", "application/json", body);
}

std::string PageBuilder::knobAnswer()
{
    return answer ("200 OK", "text/plain", "OK");
}

std::string PageBuilder::indexPage (const Identity& identity)
{
    return answer ("200 OK", "text/html",
                   "<html><head><title>Morvane Vardo</title></head><body>\n<h1>Morvane Vardo</h1>\n"
                   + deviceFields (identity) + "</body></html>\n");
}

std::string PageBuilder::notFound()
{
    return answer ("404 Not Found", "text/plain", "Error 404: Not Found");
}

std::string PageBuilder::badRequest()
{
    return answer ("400 Bad Request", "text/plain", "Bad Request");
}
} // namespace unitsim
