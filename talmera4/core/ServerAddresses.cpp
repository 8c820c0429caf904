/*
 * Defines the process-wide camera and TEM server addresses; the TEM client connects to TemIP.Get()
 * for each request.
 */
#include "talmera4/core/ServerAddresses.h"

ServerAddress CameraIP;
ServerAddress TemIP;
