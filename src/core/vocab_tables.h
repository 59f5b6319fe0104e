// The enumeration tables through which configuration texts become numbers,
// and the element and attribute names of the configuration vocabulary.
#pragma once

#include <cstdint>

// One row of an enumeration table. A table starts with a row without text,
// then its entries, then the end row {-1, nullptr}.
struct enum_entry_t {
    int32_t value;
    const char* text;
};

extern const enum_entry_t chk_bac_type[];    // BACnet object types
extern const enum_entry_t chk_chn_type[];    // channel types
extern const enum_entry_t chk_temp_units[];  // temperature units
extern const enum_entry_t chk_bac_units[];   // engineering units

// The value of the first entry whose text is exactly text; -1 when text is
// null or not found.
int32_t str_to_enum(const enum_entry_t* table, const char* text);
// The text of the first entry with that value; null when there is none.
const char* enum_to_str(const enum_entry_t* table, int32_t value);

// Channel types the code tests by number.
constexpr int32_t kChnInputThm10kT2 = 6;
constexpr int32_t kChnInputThm10kT3 = 7;
constexpr int32_t kChnInputPulse = 9;
constexpr int32_t kChnOutput10A = 16;
constexpr int32_t kChnOutputRelay = 19;
constexpr int32_t kChnVirtual = 22;
constexpr int32_t kChnInputThm20kT4 = 23;
constexpr int32_t kChnInputThm100kA = 24;

// The element and attribute names of the configuration vocabulary. One
// list gives both the names (orv_tags, null-terminated) and their indices
// (TAG_address, TAG_alarm_hi, ...).
#define QX_ORV_TAGS(X)    \
    X(address)            \
    X(alarm_hi)           \
    X(alarm_lo)           \
    X(bac_acov)           \
    X(bac_bbmd_ip)        \
    X(bac_bcov)           \
    X(bac_cov_inc)        \
    X(bac_desc)           \
    X(bac_discnet)        \
    X(bac_inst_rem)       \
    X(bac_ttl)            \
    X(bac_type)           \
    X(bac_type_rem)       \
    X(bac_udp_port)       \
    X(bac_units)          \
    X(orv_cfg)            \
    X(orv_poll_delay)     \
    X(baudrate)           \
    X(boot_protocol)      \
    X(cfg_passwd)         \
    X(chn_cfg)            \
    X(chn_pullup)         \
    X(chn_type)           \
    X(device_id)          \
    X(dns1)               \
    X(dns2)               \
    X(dst_enable)         \
    X(dst_off_dom)        \
    X(dst_off_hr)         \
    X(dst_off_mon)        \
    X(dst_on_dom)         \
    X(dst_on_hr)          \
    X(dst_on_mon)         \
    X(enable_bacnet)      \
    X(enable_ftp)         \
    X(enable_p2p)         \
    X(enable_sedona)      \
    X(ftp_passwd)         \
    X(ftp_user)           \
    X(gateway)            \
    X(hoa_switch)         \
    X(ifgap)              \
    X(initial_val)        \
    X(inp_filter)         \
    X(inp_level_hi)       \
    X(inp_level_lo)       \
    X(instance)           \
    X(ip_addr)            \
    X(limit_hi)           \
    X(limit_lo)           \
    X(low_memory_limit)   \
    X(max_apdu)           \
    X(mcd_poll_delay)     \
    X(name)               \
    X(netmask)            \
    X(network)            \
    X(ntp_enable)         \
    X(ntp_refresh)        \
    X(ntp_server)         \
    X(ofl_poll_delay)     \
    X(override_val)       \
    X(p2p_client_timeout) \
    X(p2p_poll_delay)     \
    X(p2p_retry_delay)    \
    X(p2p_server)         \
    X(parity)             \
    X(persistent)         \
    X(poll_delay)         \
    X(port)               \
    X(protocol)           \
    X(pulse_period)       \
    X(reg_endian)         \
    X(reg_fcn)            \
    X(reg_format)         \
    X(reg_group_en)       \
    X(reg_mask)           \
    X(reg_num)            \
    X(reg_restart)        \
    X(reg_size)           \
    X(scl_dev_hi)         \
    X(scl_dev_lo)         \
    X(scl_usr_hi)         \
    X(scl_usr_lo)         \
    X(slv_addr)           \
    X(sys_poll_delay)     \
    X(temp_offset)        \
    X(temp_units)         \
    X(timeout)            \
    X(timezone)           \
    X(type)               \
    X(unit_cfg)           \
    X(web_passwd)         \
    X(web_user)           \
    X(webc_qty)           \
    X(write_priority)

enum orv_tag_t : int32_t {
#define QX_TAG_INDEX(name) TAG_##name,
    QX_ORV_TAGS(QX_TAG_INDEX)
#undef QX_TAG_INDEX
        TAG_COUNT
};
extern const char* const orv_tags[];
