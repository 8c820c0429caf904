// The hostile clients and the commands without an image both camera servers are tested with. Header only: it
// builds on the operator program's camera client, which only the servers' own tests link.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "camserver/common/tests/support/ServerClient.h"
#include "platform/win/SocketRecord.h"

struct HostileClients {
    // The ports that get a short command and a close.
    std::vector<uint16_t> shortCommandPorts;
    // The wrong acknowledgements of the first chunk, each on a connection of its own.
    std::vector<int32_t> wrongAcknowledgements;
    // Also a TV client that never reads its frame while the server serves the next one.
    bool tvClientThatNeverReads = false;
};

// Each kind of hostile client against a server whose command and reply limits are short, the client served
// after each: a short command ("Failed", "Incomplete command"), a silent client held until the command's
// limit, a disconnect in the middle of the first chunk, wrong acknowledgements, and a client that takes the
// first chunk and never acknowledges it, while serve asks for what the server must still answer. The
// client's EM region is set before.
inline void ServeAmongHostileClients(ServerFixture& server, ServerClient& client,
                                     const HostileClients& hostile, const std::function<void()>& serve) {
    const auto bound = [] { return platform::DeadlineAfter(std::chrono::seconds(10)); };
    const CameraCommand whole = MakeCameraCommand(10, 0, 0, 1023, 1023, 1, 1);
    for (uint16_t port : hostile.shortCommandPorts) {
        platform::TcpSocket socket = platform::TcpSocket::connect("127.0.0.1", port);
        socket.sendAll("0123456789", 10);
        socket.shutdownBoth();
    }
    {
        platform::TcpSocket silent = platform::TcpSocket::connect("127.0.0.1", server.EmPort());
        EXPECT_TRUE(client.camera.AcquireEM());
    }
    {
        platform::TcpSocket socket = server.Send(server.EmPort(), whole);
        std::vector<uint8_t> half(524288);
        EXPECT_TRUE(socket.receiveExactly(half.data(), half.size(), bound()));
    }
    for (const int32_t acknowledgement : hostile.wrongAcknowledgements) {
        platform::TcpSocket socket = server.Send(server.EmPort(), whole);
        std::vector<uint8_t> chunk(1048576);
        ASSERT_TRUE(socket.receiveExactly(chunk.data(), chunk.size(), bound()));
        uint8_t bytes[4];
        platform::putField(bytes, 0, acknowledgement);
        socket.sendAll(bytes, sizeof bytes);
        uint8_t byte;
        EXPECT_EQ(socket.receiveAll(&byte, 1, bound()), 0u) << acknowledgement;
    }
    {
        platform::TcpSocket em = server.Send(server.EmPort(), whole);
        std::vector<uint8_t> chunk(1048576);
        ASSERT_TRUE(em.receiveExactly(chunk.data(), chunk.size(), bound()));
        platform::TcpSocket tv;
        if (hostile.tvClientThatNeverReads)
            tv = server.Send(server.TvPort(), MakeCameraCommand(10, 0, 0, 511, 511, 1, 1));
        serve();
    }
    // The short commands and the silent client.
    const auto incomplete = server.RowsStarting("Incomplete command");
    ASSERT_EQ(incomplete.size(), hostile.shortCommandPorts.size() + 1);
    EXPECT_EQ(incomplete[0][2], "Failed");
}

// 16 idle connections (connected, silent) and 16 dribbling ones (part of a command sent, the rest never) to
// each port, all open while serve asks what the server must still answer. With a command limit longer than
// any client waits, a server that read one connection at a time would never reach the good client.
inline void ServeAmongHeldConnections(ServerFixture& server, const std::function<void()>& serve) {
    constexpr int kIdle = 16, kDribbling = 16;
    std::vector<platform::TcpSocket> held;
    const CameraCommandBytes command = EncodeCameraCommand(MakeCameraCommand(10, 0, 0, 9, 9, 1, 1));
    for (const uint16_t port : {server.EmPort(), server.TvPort()}) {
        for (int i = 0; i < kIdle + kDribbling; ++i) {
            held.push_back(platform::TcpSocket::connect("127.0.0.1", port));
            ASSERT_TRUE(held.back().valid());
            if (i >= kIdle) {
                ASSERT_TRUE(held.back().sendAll(command.data(), command.size() / 2));
            }
        }
    }
    serve();
}

// Commands that ask for no image either server can serve, each with what is wrong.
inline std::vector<CameraCommand> CommandsWithoutAnImage() {
    return {
        MakeCameraCommand(10, 0, 0, 9, 9, 0, 1),                     // binning 0
        MakeCameraCommand(10, 0, 0, 9, 9, 1, -2),                    // negative binning
        MakeCameraCommand(10, 5, 0, 4, 9, 1, 1),                     // empty area
        MakeCameraCommand(10, 0, 0, 4096, 9, 1, 1),                  // wider than the sensor
        MakeCameraCommand(10, 0, 0, 2147483646, 2147483646, 1, 1),   // huge
        MakeCameraCommand(10, -2147483647, 0, 2147483647, 0, 1, 1),  // wraps a 32-bit width
    };
}

// Each command on a connection of its own to the EM port is closed without a byte and gets a "Failed" row.
inline void ExpectClosedUnanswered(ServerFixture& server, const std::vector<CameraCommand>& commands) {
    for (const CameraCommand& command : commands) {
        platform::TcpSocket socket = server.Send(server.EmPort(), command);
        uint8_t byte;
        EXPECT_EQ(socket.receiveAll(&byte, 1, platform::DeadlineAfter(std::chrono::seconds(10))), 0u);
    }
    const auto rows = server.RowsStarting("Acquire Image");
    ASSERT_EQ(rows.size(), commands.size());
    for (const auto& row : rows) EXPECT_EQ(row[2], "Failed");
}
