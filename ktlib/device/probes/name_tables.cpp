/*
 * Holds each family's model and sensor names as constant arrays of wide-text pointers in an
 * anonymous namespace, and hands each one out through a function that returns a span over it.
 * Callers therefore get a view that carries its own bound and never touch the array itself. The
 * arrays have static storage, so every span stays valid for the whole run. A caller picks the
 * table for the device's family and looks up a reported index with At, which answers null past the
 * end. Indices are per table, so the same number names different parts in different tables.
 */
#include "device/probes/name_tables.h"

namespace kt::device::names {

namespace {

// Ids 1-14 are the models of the built-in model package; the rest name the family's other models.
constexpr Entry kDar2801Models[40] = {
    KT_TEXT("Quillon Mouse"),         KT_TEXT("Quillon M3 Wireless"),    KT_TEXT("Quillon M3 Silent"),
    KT_TEXT("Quillon M5 Pro"),        KT_TEXT("Quillon Ergo E2"),        KT_TEXT("Quillon Ergo E3"),
    KT_TEXT("Quillon Travel T2"),     KT_TEXT("Quillon Travel T3"),      KT_TEXT("Quillon Presenter P2"),
    KT_TEXT("Quillon Presenter P3"),  KT_TEXT("Quillon Office O1"),      KT_TEXT("Quillon Office O2"),
    KT_TEXT("Wireless Mouse W1"),     KT_TEXT("Quillon M3 Bluetooth"),   KT_TEXT("Quillon Ergo E2 Bluetooth"),
    KT_TEXT("Quillon M5 Bluetooth"),  KT_TEXT("Quillon Office O3"),      KT_TEXT("Quillon Travel T4"),
    KT_TEXT("Quillon Ergo E4"),       KT_TEXT("Quillon Ergo E4 Bluetooth"), KT_TEXT("Quillon Presenter P4"),
    KT_TEXT("Quillon M6"),            KT_TEXT("Quillon M6 Silent"),      KT_TEXT("Quillon M6 Bluetooth"),
    KT_TEXT("Quillon Slim S1"),       KT_TEXT("Quillon Slim S2"),        KT_TEXT("Quillon Slim S2 Bluetooth"),
    KT_TEXT("Quillon Vertical V1"),   KT_TEXT("Quillon Vertical V2"),    KT_TEXT("Quillon Trackball K1"),
    KT_TEXT("Quillon Trackball K2"),  KT_TEXT("Quillon Mini N1"),        KT_TEXT("Quillon Mini N2"),
    KT_TEXT("Quillon Pen Mouse"),     KT_TEXT("Quillon Kids Mouse"),     KT_TEXT("Quillon Studio X1"),
    KT_TEXT("Quillon Studio X2"),     KT_TEXT("Quillon Dual D1"),        KT_TEXT("Quillon Dual D2"),
    KT_TEXT("Quillon Dual D3"),
};

// Every array has an explicit bound and a full initializer. More initializers than the bound would
// not compile. Fewer would leave trailing null pointers, which At reports the same way as an index
// past the end.
constexpr Entry kBtFf31Models[26] = {
    KT_TEXT("Quillon Air"),           KT_TEXT("Quillon Air 1"),          KT_TEXT("Quillon Air 2"),
    KT_TEXT("Quillon Air 3"),         KT_TEXT("Quillon Air 4"),          KT_TEXT("Quillon Air 5"),
    KT_TEXT("Quillon Air Slim"),      KT_TEXT("Quillon Air Slim 2"),     KT_TEXT("Quillon Air Travel"),
    KT_TEXT("Quillon Air Travel 2"),  KT_TEXT("Quillon Air Office"),     KT_TEXT("Quillon Air Office 2"),
    KT_TEXT("Quillon Air Vertical"),  KT_TEXT("Quillon Air Pen"),        KT_TEXT("Quillon Air Kids"),
    KT_TEXT("Quillon Air Dual"),      KT_TEXT("Quillon Air A1"),         KT_TEXT("Quillon Air A2"),
    KT_TEXT("Quillon Air A3 Silent"), KT_TEXT("Quillon Air Ergo"),       KT_TEXT("Quillon Air Presenter"),
    KT_TEXT("Quillon Air Mini"),      KT_TEXT("Quillon Air Mini 2"),     KT_TEXT("Quillon Air Studio"),
    KT_TEXT("Quillon Air Trackball"), KT_TEXT("Quillon Air Max"),
};

// Shared by families 3 and 4, so a model id from either family resolves against this one list of
// 36 names.
constexpr Entry kGamingArmModels[36] = {
    KT_TEXT("Quillon Strike"),     KT_TEXT("Quillon Strike 2"),   KT_TEXT("Quillon Strike 3"),
    KT_TEXT("Quillon Strike Pro"), KT_TEXT("Quillon Strike Air"), KT_TEXT("Quillon Raid"),
    KT_TEXT("Quillon Raid 2"),     KT_TEXT("Quillon Raid Pro"),   KT_TEXT("Quillon Raid Air"),
    KT_TEXT("Quillon Blade"),      KT_TEXT("Quillon Blade 2"),    KT_TEXT("Quillon Blade Pro"),
    KT_TEXT("Quillon Blade Air"),  KT_TEXT("Quillon Arc"),        KT_TEXT("Quillon Arc 2"),
    KT_TEXT("Quillon Arc Pro"),    KT_TEXT("Quillon Arc Air"),    KT_TEXT("Quillon Volt"),
    KT_TEXT("Quillon Volt 2"),     KT_TEXT("Quillon Volt Pro"),   KT_TEXT("Quillon Volt Air"),
    KT_TEXT("Quillon Talon"),      KT_TEXT("Quillon Talon 2"),    KT_TEXT("Quillon Talon Pro"),
    KT_TEXT("Quillon Talon Air"),  KT_TEXT("Quillon Comet"),      KT_TEXT("Quillon Comet 2"),
    KT_TEXT("Quillon Comet Pro"),  KT_TEXT("Quillon Comet Air"),  KT_TEXT("Quillon Nova"),
    KT_TEXT("Quillon Nova 2"),     KT_TEXT("Quillon Nova Pro"),   KT_TEXT("Quillon Nova Air"),
    KT_TEXT("Quillon Flux"),       KT_TEXT("Quillon Flux Pro"),   KT_TEXT("Quillon Flux Air"),
};

// Index 0 is the plain family name. Each higher index is a variant, up to 16 for the last entry.
constexpr Entry kGamingG4Models[17] = {
    KT_TEXT("Quillon G4"),       KT_TEXT("Quillon G4 Lite"),  KT_TEXT("Quillon G4 Pro"),
    KT_TEXT("Quillon G4 Air"),   KT_TEXT("Quillon G4 Mini"),  KT_TEXT("Quillon G4 Ergo"),
    KT_TEXT("Quillon G4 RGB"),   KT_TEXT("Quillon G4 Max"),   KT_TEXT("Quillon G4 Plus"),
    KT_TEXT("Quillon G4 Neo"),   KT_TEXT("Quillon G4 Core"),  KT_TEXT("Quillon G4 Sport"),
    KT_TEXT("Quillon G4 Light"), KT_TEXT("Quillon G4 Tour"),  KT_TEXT("Quillon G4 Edge"),
    KT_TEXT("Quillon G4 Ace"),   KT_TEXT("Quillon G4 Elite"),
};

// The same part can appear under different spellings in different tables. Here the entries are
// capitalised as "Paw3212", while the DAR 2801 and gaming-arm tables use "PAW3212". Compare names
// only within one table.
constexpr Entry kBtFf31Sensors[7] = {
    KT_TEXT("Paw3204"), KT_TEXT("Paw3204UL"), KT_TEXT("Paw3212"), KT_TEXT("Paw3220"),
    KT_TEXT("Paw3610"), KT_TEXT("A3000"),     KT_TEXT("A7532"),
};

// Index 0 holds a non-null text, so At answers a pointer rather than null for sensor index 0. A
// caller that only tests for null will treat it as present.
constexpr Entry kDar2801Sensors[7] = {
    KT_TEXT(""),        KT_TEXT("PAW3204UL"), KT_TEXT("PAW3212"),           KT_TEXT("PMW3610"),
    KT_TEXT("PAW3805"), KT_TEXT("A8020"),     KT_TEXT("ICM-20608/MPU-6500"),
};

// Indices 1 to 10 match the G4 table entry for entry, and index 0 differs between them. Sensor
// index 0 here reads "not support", while in the G4 table it names a part. The same reported index
// can therefore need a different table depending on the family.
constexpr Entry kGamingArmSensors[21] = {
    KT_TEXT("not support"), KT_TEXT("Pan3305"),  KT_TEXT("A9500"),   KT_TEXT("A9800"),   KT_TEXT("A3050"),
    KT_TEXT("A3080"),       KT_TEXT("A3090"),    KT_TEXT("A8020"),   KT_TEXT("PLN 2032"), KT_TEXT("PLN 2034"),
    KT_TEXT("Paw3610"),     KT_TEXT("PMW3310"),  KT_TEXT("PMW3320"), KT_TEXT("PAW3212"), KT_TEXT("PMW3360"),
    KT_TEXT("PMW3330"),     KT_TEXT("PMW3325"),  KT_TEXT("PAW3805"), KT_TEXT("PMW3389"), KT_TEXT("PMW3327"),
    KT_TEXT("PMW3335"),
};

// The same part can sit at different indices across families. For example, A8020 is index 7 here
// and in the gaming-arm table, but index 5 in the DAR 2801 table.
constexpr Entry kGamingG4Sensors[15] = {
    KT_TEXT("Pan3606"),  KT_TEXT("Pan3305"),  KT_TEXT("A9500"),   KT_TEXT("A9800"),   KT_TEXT("A3050"),
    KT_TEXT("A3080"),    KT_TEXT("A3090"),    KT_TEXT("A8020"),   KT_TEXT("PLN 2032"), KT_TEXT("PLN 2034"),
    KT_TEXT("Paw3610"),  KT_TEXT("Paw3310"),  KT_TEXT("Paw3320"), KT_TEXT("Paw3212"), KT_TEXT("Paw3360"),
};

}  // namespace

// Each accessor builds the span from the array's static bound, so the span's size is the declared
// count, for example 40 here.
std::span<const Entry> Dar2801Models() { return kDar2801Models; }
std::span<const Entry> BtFf31Models() { return kBtFf31Models; }
std::span<const Entry> GamingArmModels() { return kGamingArmModels; }
std::span<const Entry> GamingG4Models() { return kGamingG4Models; }
// The sensor accessors follow the same pattern as the model accessors. The sizes are 7, 7, 21 and
// 15, and any index at or past the size has no name.
std::span<const Entry> BtFf31Sensors() { return kBtFf31Sensors; }
std::span<const Entry> Dar2801Sensors() { return kDar2801Sensors; }
std::span<const Entry> GamingArmSensors() { return kGamingArmSensors; }
std::span<const Entry> GamingG4Sensors() { return kGamingG4Sensors; }

}  // namespace kt::device::names
