#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The DE server's client library: one connection to the DE server, whose camera list, properties and images
// it reaches by name. Every call returns true on success.
class DeInterfaceWin32 {
public:
    DeInterfaceWin32();
    ~DeInterfaceWin32();
    DeInterfaceWin32(const DeInterfaceWin32&) = delete;
    DeInterfaceWin32& operator=(const DeInterfaceWin32&) = delete;

    // The DE server at address: its command port and its image port. A connection already open is closed
    // first.
    bool connect(const char* address, int commandPort, int imagePort);
    bool close();

    bool getCameraNames(std::vector<std::string>& names);
    // Chooses the camera the following calls address.
    bool setCameraName(const char* name);
    bool setProperty(const char* name, const char* value);
    bool getProperty(std::string name, std::string& value);
    bool getTypedProperty(std::string name, int& value);
    bool getTypedProperty(std::string name, float& value);
    // The next image as unsigned 16-bit pixels, row by row; false unless the image is exactly bytes long.
    bool getImage(void* buffer, unsigned int bytes);
    // The same, telling `arrived` after each piece of the image how many of its bytes are in the buffer so
    // far, so that the caller can use the image's beginning while the rest is still on its way.
    bool getImage(void* buffer, unsigned int bytes, const std::function<void(unsigned int arrived)>& arrived);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};
