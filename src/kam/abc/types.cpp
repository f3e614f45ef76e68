// Names and sizes of the shared enumerations.
#include "kam/abc/alembic.h"

namespace alembic {

namespace {

// Looks up names and byte sizes in tables indexed by the enumerator's numeric value, so the rows
// must follow the enumerations' order; the static asserts check the row count alone. Values past a
// table give "Unknown" or size 0.
const std::string_view ERROR_NAMES[] = {"None", "Invalid_File", "Unsupported_Format", "Invalid_Version",
                                        "Corrupted_Data", "Invalid_Metadata", "Objects_Too_Deep",
                                        "Properties_Too_Deep"};
static_assert(std::size(ERROR_NAMES) == ERROR_COUNT, "one name per error");

struct Pod_Info {
    std::string_view name;
    // Bytes of one component; 0 for the two string types, for which writer_prop_write_sample then
    // records an element count of 0.
    u32 size;
};
const Pod_Info POD_INFO[] = {
    {"Boolean", 1}, {"Uint8", 1}, {"Int8", 1},    {"Uint16", 2},  {"Int16", 2},  {"Uint32", 4},  {"Int32", 4},
    {"Uint64", 8},  {"Int64", 8}, {"Float16", 2}, {"Float32", 4}, {"Float64", 8}, {"String", 0}, {"Wstring", 0},
};
static_assert(std::size(POD_INFO) == usize(Plain_Old_Data_Type::Num_Types), "one row per plain-old-data type");

}  // namespace

std::string_view error_name(Error error) {
    return usize(error) < ERROR_COUNT ? ERROR_NAMES[usize(error)] : std::string_view("Unknown");
}
void format_value(std::string &out, const Error &error) { out += error_name(error); }

u32 pod_size(Plain_Old_Data_Type pod) { return u8(pod) < std::size(POD_INFO) ? POD_INFO[u8(pod)].size : 0; }
std::string_view pod_name(Plain_Old_Data_Type pod) {
    // Num_Types equals the table's row count, so the lookup below would call it "Unknown".
    if (pod == Plain_Old_Data_Type::Num_Types) return "Num_Types";
    return u8(pod) < std::size(POD_INFO) ? POD_INFO[u8(pod)].name : std::string_view("Unknown");
}
void format_value(std::string &out, const Plain_Old_Data_Type &pod) { out += pod_name(pod); }

}  // namespace alembic
