#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The fixed data of the database self checks (debug screen 5). The driver's
// scratch-table checks and the user and measurement checks compare against these values, and
// station-db debug-data writes them; keeping them here keeps the three agreeing.
namespace self_check_values {

// ---- the row of the scratch table `test`
inline constexpr char text[] = "self-test text";
inline constexpr std::int32_t int_value = 424242;
inline constexpr float float_value = 3.25f;
// The column is BINARY(binary_width); the value is shorter, so the server pads
// it with zero bytes on the right and the select sees the padding.
inline constexpr std::size_t binary_width = 16;
inline constexpr unsigned char binary[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x0D, 0x0A, 0x00, 0x27, 0x5C, 0xC3, 0x28};
static_assert(sizeof binary < binary_width);
// Every byte value, NULs and invalid UTF-8 included, over more than a few kilobytes.
inline std::vector<unsigned char> blob() {
    std::vector<unsigned char> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

// ---- the people and rows the user and measurement self-tests expect
inline constexpr char employee_username[] = "test_emp";
inline constexpr char employee_password[] = "Test-Emp-Pass1";
inline constexpr char wrong_password[] = "Test-Emp-Pass2";
inline constexpr char patient_username[] = "test_pac";
inline constexpr char patient_password[] = "Test-Pac-Pass1";
// The user whose measurement count the increment self-test raises.
inline constexpr unsigned long counted_user_id = 3;
inline constexpr char counted_username[] = "test_cnt";
inline constexpr char counted_password[] = "Test-Cnt-Pass1";
inline constexpr char wrong_username[] = "wrong_uname";
inline constexpr char free_username[] = "asdfjlkzcjv";

// Card serials: the employee holds the taken one, the patient the second, and
// nobody the free one. The card update self-test gives users 1 and 2 the
// first two, so on a fresh database (test_emp 1, test_pac 2) it changes nothing.
inline constexpr unsigned char taken_serial[] = {0xDE, 0xB6, 0x00, 0x01};
inline constexpr unsigned char patient_serial[] = {0xDE, 0xB6, 0x00, 0x02};
inline constexpr unsigned char free_serial[] = {0xDE, 0xB6, 0x00, 0xFF};
inline constexpr std::uint8_t serial_length = 4;

// The measurement the query self-test reads: test_pac's first, measured by test_emp.
inline constexpr unsigned long measurement_id = 6;
inline const std::vector<double> samples{70512.5, 70498.0, 70505.25, 70520.75, 70501.0};

}  // namespace self_check_values
