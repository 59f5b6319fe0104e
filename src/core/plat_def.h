// The platform model: the models a build folder may name, the selected one
// and the platform-definition file they are read from.
#pragma once

#include <cstdint>
#include <string>

enum plat_type_t : int32_t {
    PLAT_KA = 0,
    PLAT_KB,
    PLAT_KC,
    PLAT_KD,
    PLAT_KE,
    PLAT_KF,
    PLAT_KG,
    PLAT_KH,
    PLAT_KJ,
    PLAT_KK,
    PLAT_KL,
    PLAT_KM,
    PLAT_KN,
    PLAT_KP,
    PLAT_KQ,
    PLAT_KR,
    PLAT_KS,
    PLAT_KT,
    PLAT_KU,
    PLAT_KV,
    PLAT_KW,
    PLAT_KX,
    PLAT_UNKNOWN = 22,
};

struct plat_def_t {
    int32_t type;
    const char* model;  // points into plat_model
    const char* name;   // points into plat_name
    uint8_t wifi;
    uint8_t client;
    int8_t schedule;
    uint8_t mstp;
    uint8_t modbus;
    uint8_t wallsetter;
    uint8_t cloud;
    uint8_t weather;
    uint8_t email;
    uint8_t haystack;
    uint8_t pb_reset;
    uint8_t fram;
    uint8_t rtc;
    uint8_t serial_dev;
    int32_t uip;
    int32_t bip;
    int32_t aop;
    int32_t bop;
    int32_t vrt;
    int32_t uip_rtc;
    int32_t vrt_rtc;
};

// Type of a model code ("KA".."KX"); PLAT_UNKNOWN for null or no match.
int32_t convertType(const char* code);
// The selected model is one of types 10 to 21.
bool isOrvellaPlatform();
// uip + bip + aop + bop of a model (0 for none): the object index of its
// first virtual point. 64 bits, so the largest counts cannot overflow.
int64_t physicalChannelCount(const plat_def_t* model);

// Reads folder + "plat_def.bin" and fills `out` with the definition named
// `name`, its texts stored in plat_model and plat_name. 0, or -1 when the
// platform is unknown ("Unable to open plat_def.bin" is logged at ERROR when
// the file cannot be opened).
int readPlatformModel(const std::string& folder, const std::string& name, plat_def_t* out);
// The same for a definition text already descrambled.
int selectPlatformModel(const std::string& text, const std::string& name, plat_def_t* out);

// The scrambled form of plat_def.bin (shared with tools/platdef): the first
// and the last byte seed the key stream of the bytes between them.
std::string platDefDescramble(const std::string& file);
std::string platDefScramble(const std::string& text);

// The selected model; null until start-up has read it. Its texts are kept
// in plat_model and plat_name.
extern plat_def_t* platform;
extern char plat_model[128];
extern char plat_name[32];
