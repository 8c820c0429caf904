#pragma once

// Threading models of the classes as their registry scripts register them.
inline constexpr char kThreadingModel64[] = "Both";       // GatanCamera and K2Camera, 64-bit build
inline constexpr char kThreadingModel32[] = "Apartment";  // GatanCamera, 32-bit build
