// A tshark capture on lo of what one UDP port sends, decoded as BACnet/IP.
#pragma once

#include <cstdint>
#include <string>

#include "../bacnet/engine_fixture.h"
#include "../support/test_support.h"

namespace qxwire {

bool haveTshark();

class Capture {
public:
    // Starts capturing the port's traffic into a file of dir; returns once
    // the capture runs.
    Capture(const qxtest::TempDir& dir, uint16_t port);
    // Ends the capture and returns tshark's fields of the frames sent from
    // the port that match the display filter, one line per frame: the
    // frame number, the destination and the last field (the Info column).
    std::string frames(const std::string& filter, const std::string& field = "_ws.col.Info");
    // Ends the capture once everything sent so far is in the file.
    void stop();

private:
    bool mark();

    std::string m_file;
    uint16_t m_port;
    bactest::Peer m_marker;  // declared before the capture, whose filter names its port
    qxtest::Process m_tshark;
    bool m_stopped = false;
};

size_t lines(const std::string& text);

}  // namespace qxwire
