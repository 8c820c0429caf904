/*
 * Defines the two process-wide server addresses declared in the header.
 */
#include "protocol/ServerAddresses.h"

ServerAddress CameraIP;
ServerAddress TemIP;
