#pragma once

#include <string_view>

// What the operator reads about the detection of the interface box (UTF-8),
// in the window's labels and in the box check's steps alike.
namespace adapter {

inline constexpr std::string_view InterfaceDetectedText = "'Interface USB -> Compteur ' détectée !";
inline constexpr std::string_view InterfaceNotDetectedText =
    "pas d'Interface USB -> Compteur de détectée !";
inline constexpr std::string_view NoInterfaceFoundText = "Pas d'interface trouvée !";
inline constexpr std::string_view NoComPortText = "Pas de port COM attribué !";
inline constexpr std::string_view NoPortNameText = "------";

} // namespace adapter
