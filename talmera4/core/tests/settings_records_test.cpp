// Every module's settings file, byte by byte: a record written here from its layout (offset, width and
// a value of its own for every field) is loaded by the module, shows in the module's settings, and is
// written back unchanged.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "protocol/ServerAddresses.h"
#include "talmera4/core/FBacklash.h"
#include "talmera4/core/FCTFFind.h"
#include "talmera4/core/FCenterBeam.h"
#include "talmera4/core/FCenterZ.h"
#include "talmera4/core/FContShot.h"
#include "talmera4/core/FDfSeries.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FFindHole.h"
#include "talmera4/core/FFlatField.h"
#include "talmera4/core/FGlobal.h"
#include "talmera4/core/FLinkStage.h"
#include "talmera4/core/FSaveImage.h"
#include "talmera4/core/FShowImage.h"
#include "talmera4/core/FTVCam.h"
#include "talmera4/core/FTiltSeries.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

// A stored value; a text stands for a NUL-terminated char field padded with zeros.
using Value = std::variant<int32_t, uint8_t, uint16_t, float, double, std::string>;
using Values = std::map<std::string, Value>;

// One field of a record layout: its name is the key the case's read function gives, and its value
// is both what goes into the bytes and what the module must show after loading.
struct Field {
    std::string name;
    size_t offset;
    size_t width;  // bytes in the record; a text's is the capacity of its char field
    Value value;
};

// Numeric fields have the width of their type: 4 here, then 1, 2, 4 and 8 for the factories below.
Field I32(std::string name, size_t offset, int32_t value) {
    return {std::move(name), offset, 4, value};
}
Field U8(std::string name, size_t offset, uint8_t value) {
    return {std::move(name), offset, 1, value};
}
Field U16(std::string name, size_t offset, uint16_t value) {
    return {std::move(name), offset, 2, value};
}
Field F32(std::string name, size_t offset, float value) {
    return {std::move(name), offset, 4, value};
}
Field F64(std::string name, size_t offset, double value) {
    return {std::move(name), offset, 8, value};
}
// A text's width is its char capacity; the layout check requires the text to be shorter, leaving
// room for at least one zero byte as terminator.
Field Text(std::string name, size_t offset, size_t capacity, std::string value) {
    return {std::move(name), offset, capacity, std::move(value)};
}

// One module's record. make builds a fresh module on the fixture's context, and read gathers its
// settings into Values keyed by the same names as the fields.
struct RecordCase {
    std::string label;
    std::string file;  // in the program folder's "setting" folder
    size_t size;
    std::vector<Field> fields;
    std::function<std::unique_ptr<CFunction>(ModuleContext&)> make;
    std::function<Values(CFunction&)> read;  // the module's settings by field name
};

// GoogleTest prints a parameter with this, so failures show the case's label instead of a byte
// dump of the struct.
void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.label;
}

// Wraps the typed read into one taking CFunction&. The downcast matches because each case's read
// is only applied to modules made by the same case's make.
template <class Module>
RecordCase Record(std::string label, std::string file, size_t size, std::vector<Field> fields,
                  std::function<Values(Module&)> read) {
    return {std::move(label),
            std::move(file),
            size,
            std::move(fields),
            [](ModuleContext& context) { return std::make_unique<Module>(context); },
            [read = std::move(read)](CFunction& module) { return read(static_cast<Module&>(module)); }};
}

// The record's bytes: every field little-endian at its offset, texts followed by zeros.
std::vector<uint8_t> RecordBytes(const RecordCase& c) {
    // The bytes start zero-filled, so everything after a text's characters is zero padding; texts
    // are copied without a NUL of their own.
    std::vector<uint8_t> bytes(c.size, 0);
    for (const Field& field : c.fields) {
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    std::copy(value.begin(), value.end(),
                              bytes.begin() + static_cast<ptrdiff_t>(field.offset));
                } else {
                    // The value's bits, taken as the integer type win::RecordBitsOf gives, are
                    // written lowest byte first, so the record is little-endian on any host. For
                    // example, 4242 = 0x1092 becomes 92 10 00 00.
                    auto bits = std::bit_cast<win::RecordBitsOf<T>>(value);
                    for (size_t i = 0; i < sizeof(T); ++i) {
                        bytes[field.offset + i] = static_cast<uint8_t>(bits >> (8 * i));
                    }
                }
            },
            field.value);
    }
    return bytes;
}

// The bytes that differ, each with the field it belongs to.
std::string Differences(const RecordCase& c, const std::vector<uint8_t>& saved,
                        const std::vector<uint8_t>& expected) {
    // A size mismatch is noted first; then each differing byte within the shorter length is listed
    // with the field it falls in, or "?" for a byte no field covers.
    std::ostringstream text;
    if (saved.size() != expected.size())
        text << saved.size() << " bytes instead of " << expected.size() << "; ";
    for (size_t i = 0; i < std::min(saved.size(), expected.size()); ++i) {
        if (saved[i] == expected[i]) continue;
        std::string owner = "?";
        for (const Field& field : c.fields) {
            // Since the layout check rules out overlaps, at most one field can match a byte.
            if (i >= field.offset && i < field.offset + field.width) owner = field.name;
        }
        text << "byte " << i << " (" << owner << ") " << int{saved[i]} << " instead of " << int{expected[i]}
             << "; ";
    }
    return text.str();
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The TV camera record is eleven ints (0 to 43), two flag bytes at 44 and 45, and two doubles at
// 46 and 54, which makes 62 bytes. The doubles are not 8-byte aligned, so the module must read the
// record byte by byte, not through a padded struct.
std::vector<Field> TvCameraFields(uint8_t fftSearch, uint8_t flipImage) {
    return {I32("ExposureMs", 0, 75),
            I32("HardwareWidth", 4, 2048),
            I32("HardwareHeight", 8, 1792),
            I32("RegionLeft", 12, 64),
            I32("RegionTop", 16, 32),
            I32("RegionRight", 20, 1983),
            I32("RegionBottom", 24, 1759),
            I32("BinX", 28, 4),
            I32("BinY", 32, 3),
            I32("SaveDoseInSearch", 36, 250),
            I32("SaveDoseInFocus", 40, 350),
            U8("FFTSearch", 44, fftSearch),
            U8("FlipImage", 45, flipImage),
            F64("FFTBackground", 46, 0.15),
            F64("FFTScaling", 54, 2.5e-4)};
}

// Keys match TvCameraFields' names one for one; the two TV camera cases share this reader.
Values TvCameraValues(CFTVCam& m) {
    return {{"ExposureMs", m.ExposureMs},
            {"HardwareWidth", m.HardwareWidth},
            {"HardwareHeight", m.HardwareHeight},
            {"RegionLeft", m.RegionLeft},
            {"RegionTop", m.RegionTop},
            {"RegionRight", m.RegionRight},
            {"RegionBottom", m.RegionBottom},
            {"BinX", m.BinX},
            {"BinY", m.BinY},
            {"SaveDoseInSearch", m.SaveDoseInSearch},
            {"SaveDoseInFocus", m.SaveDoseInFocus},
            {"FFTSearch", m.FFTSearch},
            {"FlipImage", m.FlipImage},
            {"FFTBackground", m.FFTBackground},
            {"FFTScaling", m.FFTScaling}};
}

// The eight CTF-fit floats from offset first on, with values of their own.
std::vector<Field> FitFields(size_t first, std::vector<float> values) {
    // Eight 4-byte floats make 32 bytes starting at first. values.at throws if fewer than eight
    // values are given.
    const char* names[] = {"PixelSize",   "Cs",          "Wgh",           "DefocusLow",
                           "DefocusHigh", "DefocusStep", "ResolutionLow", "ResolutionHigh"};
    std::vector<Field> fields;
    for (size_t i = 0; i < std::size(names); ++i)
        fields.push_back(F32(names[i], first + 4 * i, values.at(i)));
    return fields;
}

// The AutoFocus, CenterHeight and TiltSeries readers pass their modules here as CtfFitFields&.
Values FitValues(CtfFitFields& m) {
    return {{"PixelSize", m.PixelSize},
            {"Cs", m.Cs},
            {"Wgh", m.Wgh},
            {"DefocusLow", m.DefocusLow},
            {"DefocusHigh", m.DefocusHigh},
            {"DefocusStep", m.DefocusStep},
            {"ResolutionLow", m.ResolutionLow},
            {"ResolutionHigh", m.ResolutionHigh}};
}

// The fold appends each list in argument order after first, keeping every field's own offset.
template <class... Lists>
std::vector<Field> Join(std::vector<Field> first, const Lists&... rest) {
    (first.insert(first.end(), rest.begin(), rest.end()), ...);
    return first;
}

// One case per module; cases whose size is 0 have no fields, so their file is written empty and
// must be saved empty.
std::vector<RecordCase> Cases() {
    std::vector<RecordCase> cases;
    // Nine ints and the flag byte at 36 make 37 bytes.
    cases.push_back(Record<CFEMCam>(
        "EmCamera", "FEMCam.dat", 37,
        {I32("ExposureMs", 0, 137), I32("HardwareWidth", 4, 4096), I32("HardwareHeight", 8, 3072),
         I32("RegionLeft", 12, 16), I32("RegionTop", 16, 48), I32("RegionRight", 20, 4079),
         I32("RegionBottom", 24, 3055), I32("BinX", 28, 2), I32("BinY", 32, 5), U8("FlipImage", 36, 1)},
        [](CFEMCam& m) {
            return Values{{"ExposureMs", m.ExposureMs},
                          {"HardwareWidth", m.HardwareWidth},
                          {"HardwareHeight", m.HardwareHeight},
                          {"RegionLeft", m.RegionLeft},
                          {"RegionTop", m.RegionTop},
                          {"RegionRight", m.RegionRight},
                          {"RegionBottom", m.RegionBottom},
                          {"BinX", m.BinX},
                          {"BinY", m.BinY},
                          {"FlipImage", m.FlipImage}};
        }));
    // Two 512-byte paths followed by two ints make 1032 bytes.
    cases.push_back(Record<CFFlatField>("FlatField", "FFlatField.dat", 1032,
                                        {Text("GainPath", 0, 512, "/no-such-folder/refs/GainRef-7.mrc"),
                                         Text("DarkPath", 512, 512, "/no-such-folder/refs/DarkRef-3.mrc"),
                                         I32("NBright", 1024, 17), I32("NDark", 1028, 23)},
                                        [](CFFlatField& m) {
                                            return Values{{"GainPath", std::string(m.GainPath)},
                                                          {"DarkPath", std::string(m.DarkPath)},
                                                          {"NBright", m.NBright},
                                                          {"NDark", m.NDark}};
                                        }));
    cases.push_back(Record<CFShowImage>("DisplayImage", "FShowImage.dat", 4, {I32("WindowMode", 0, 2)},
                                        [](CFShowImage& m) {
                                            return Values{{"WindowMode", m.WindowMode}};
                                        }));
    // Same layout the SaveImage defaults test checks; Enable is 0 here, the opposite of the
    // default 1, so loading it is visible.
    cases.push_back(Record<CFSaveImage>(
        "SaveImage", "FSaveImage.dat", 843,
        {Text("Folder", 0, 256, "/data/session-12"), Text("Prefix", 256, 256, "grid3_"),
         Text("Subfix", 512, 256, "_a.mrc"), I32("FilmNumber", 768, 4242), I32("Format", 772, 1),
         U8("Enable", 776, 0), Text("ServerIP", 777, 64, "192.168.7.21"), U16("ServerPort", 841, 6123)},
        [](CFSaveImage& m) {
            return Values{{"Folder", std::string(m.Folder)},
                          {"Prefix", std::string(m.Prefix)},
                          {"Subfix", std::string(m.Subfix)},
                          {"FilmNumber", m.FilmNumber},
                          {"Format", m.Format},
                          {"Enable", m.Enable},
                          {"ServerIP", std::string(m.ServerIP)},
                          {"ServerPort", m.ServerPort}};
        }));
    // Loading this record publishes both addresses to the global TemIP and CameraIP, which the
    // fixture's destructor restores.
    cases.push_back(Record<CFGlobal>(
        "GlobalSetting", "FGlobal.dat", 64,
        {Text("CameraAddress", 0, 32, "10.1.2.3"), Text("TemAddress", 32, 32, "10.4.5.6")}, [](CFGlobal& m) {
            return Values{{"CameraAddress", std::string(m.CameraAddress)},
                          {"TemAddress", std::string(m.TemAddress)}};
        }));
    // Two rows, so that each of the two flags is once set and once clear.
    cases.push_back(Record<CFTVCam>("TvCamera", "FTVCam.dat", 62, TvCameraFields(1, 0), TvCameraValues));
    cases.push_back(
        Record<CFTVCam>("TvCameraOtherFlags", "FTVCam.dat", 62, TvCameraFields(0, 1), TvCameraValues));
    cases.push_back(
        Record<CFCTFFind>("AutoFocus", "FCTFFind.dat", 32,
                          FitFields(0, {1.75f, 2.7f, 0.07f, 500.0f, 25000.0f, 250.0f, 40.0f, 8.5f}),
                          [](CFCTFFind& m) { return FitValues(m); }));
    // The Tilted byte at 0 shifts the eight fit floats to offsets 1 through 29, giving 33 bytes.
    cases.push_back(Record<CFCenterZ>(
        "CenterHeight", "FCenterZ.dat", 33,
        Join({U8("Tilted", 0, 1)}, FitFields(1, {1.32f, 2.0f, 0.1f, 1000.0f, 40000.0f, 500.0f, 35.0f, 5.5f})),
        [](CFCenterZ& m) {
            Values values = FitValues(m);
            values["Tilted"] = m.Tilted;
            return values;
        }));
    // The fit floats take 0 to 31, and four ints follow from 32, giving 48 bytes; StartAngle is
    // negative so that sign handling is covered.
    cases.push_back(
        Record<CFTiltSeries>("TiltSeries", "FTiltSeries.dat", 48,
                             Join(FitFields(0, {2.25f, 1.4f, 0.12f, 2000.0f, 30000.0f, 750.0f, 25.0f, 7.5f}),
                                  std::vector<Field>{I32("AngleStep", 32, 3), I32("StartAngle", 36, -60),
                                                     I32("EndAngle", 40, 57), I32("TimeInterval", 44, 1500)}),
                             [](CFTiltSeries& m) {
                                 Values values = FitValues(m);
                                 values["AngleStep"] = m.AngleStep;
                                 values["StartAngle"] = m.StartAngle;
                                 values["EndAngle"] = m.EndAngle;
                                 values["TimeInterval"] = m.TimeInterval;
                                 return values;
                             }));
    {
        // Index at 0 and ten floats from 4 make 4 + 40 = 44 bytes.
        std::vector<Field> fields = {I32("Index", 0, 7)};
        const float series[10] = {1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f};
        for (size_t i = 0; i < 10; ++i) {
            fields.push_back(F32("DefocusSeries[" + std::to_string(i) + "]", 4 + 4 * i, series[i]));
        }
        cases.push_back(Record<CFDfSeries>("DefocusSeries", "FDfSeries.dat", 44, fields, [](CFDfSeries& m) {
            Values values{{"Index", m.Index}};
            for (size_t i = 0; i < 10; ++i)
                values["DefocusSeries[" + std::to_string(i) + "]"] = m.DefocusSeries[i];
            return values;
        }));
    }
    cases.push_back(
        Record<CFBacklash>("Backlash", "FBacklash.dat", 0, {}, [](CFBacklash&) { return Values{}; }));
    // Four floats, the flag at 16, and ints at the unaligned offsets 17 and 21 make 25 bytes. The
    // module's fields are atomics, read with load().
    cases.push_back(Record<CFLinkStage>(
        "LinkStage", "FLinkStage.dat", 25,
        {F32("R11", 0, 12.5f), F32("R12", 4, -3.25f), F32("R21", 8, 2.75f), F32("R22", 12, 11.5f),
         U8("IsLinked", 16, 1), I32("Distance", 17, 2200), I32("Window", 21, 256)},
        [](CFLinkStage& m) {
            return Values{{"R11", m.R11.load()},           {"R12", m.R12.load()},
                          {"R21", m.R21.load()},           {"R22", m.R22.load()},
                          {"IsLinked", m.IsLinked.load()}, {"Distance", m.Distance.load()},
                          {"Window", m.Window.load()}};
        }));
    {
        // Three holes and one bad hole: 37 + 8 x 4 bytes.
        const std::vector<HolePosition> holes = {{4, 7}, {5, 6}, {0, 2}}, bad = {{10, 9}};
        // H and B hold the list counts, 3 and 1, and must agree with the entries that follow from
        // byte 37.
        std::vector<Field> fields = {I32("Diameter", 0, 42),   U8("Display", 4, 1),
                                     I32("XVector.x", 5, 61),  I32("XVector.y", 9, -4),
                                     I32("YVector.x", 13, -2), I32("YVector.y", 17, 59),
                                     I32("MeshX", 21, 12),     I32("MeshY", 25, 11),
                                     I32("H", 29, 3),          I32("B", 33, 1)};
        size_t offset = 37;
        // offset runs on across both lists, so BadHoles[0] starts at 37 + 3 x 8 = 61 and the
        // record ends at 69.
        for (const auto& [list, name] : {std::pair{&holes, "Holes"}, std::pair{&bad, "BadHoles"}}) {
            for (size_t i = 0; i < list->size(); ++i, offset += 8) {
                const std::string entry = std::string(name) + "[" + std::to_string(i) + "]";
                fields.push_back(I32(entry + ".nCol", offset, (*list)[i].nCol));
                fields.push_back(I32(entry + ".nRow", offset + 4, (*list)[i].nRow));
            }
        }
        cases.push_back(Record<CFFindHole>("HoleSearch", "FFindHole.dat", 69, fields, [](CFFindHole& m) {
            Values values{{"Diameter", m.Diameter.load()},    {"Display", m.Display.load()},
                          {"XVector.x", m.XVector[0].load()}, {"XVector.y", m.XVector[1].load()},
                          {"YVector.x", m.YVector[0].load()}, {"YVector.y", m.YVector[1].load()},
                          {"MeshX", m.MeshX.load()},          {"MeshY", m.MeshY.load()}};
            // The counts are taken from the loaded lists' sizes, so a count and its entries can
            // only both match if the module loaded as many entries as H and B say.
            for (const auto& [list, name, count] :
                 {std::tuple{m.Holes(), "Holes", "H"}, std::tuple{m.BadHoles(), "BadHoles", "B"}}) {
                values[count] = static_cast<int32_t>(list.size());
                for (size_t i = 0; i < list.size(); ++i) {
                    const std::string entry = std::string(name) + "[" + std::to_string(i) + "]";
                    values[entry + ".nCol"] = list[i].nCol;
                    values[entry + ".nRow"] = list[i].nRow;
                }
            }
            return values;
        }));
    }
    cases.push_back(
        Record<CFCenterBeam>("CenterBeam", "FCenterBeam.dat", 0, {}, [](CFCenterBeam&) { return Values{}; }));
    // The flag byte at 0 and SleepMs at the unaligned offset 1 make 5 bytes.
    cases.push_back(
        Record<CFContShot>("ContinuousShot", "FContShot.dat", 5,
                           {U8("CenterZ", 0, 0), I32("SleepMs", 1, 2500)}, [](CFContShot& m) {
                               return Values{{"CenterZ", m.CenterZ.load()}, {"SleepMs", m.SleepMs.load()}};
                           }));
    return cases;
}

class SettingsRecordsTest : public ::testing::TestWithParam<RecordCase> {
protected:
    SettingsRecordsTest() { context.Log = &log; }
    // Restores the addresses that were current when the fixture was built, undoing any change a
    // loaded global record made.
    ~SettingsRecordsTest() override {
        // The global settings publish the addresses they load; later tests find them as before.
        TemIP.Set(temIP);
        CameraIP.Set(cameraIP);
    }
    TemporaryHome home;
    RecordingLog log;
    ModuleContext context;
    // These members are initialized when the fixture is constructed, before the test body loads
    // any record.
    std::string temIP = TemIP.Get(), cameraIP = CameraIP.Get();
};

// Each field must start exactly where the previous one ended, and the last must end at the
// record's size. A gap or an overlap in a case fails here, before any module is involved.
TEST_P(SettingsRecordsTest, LoadsEveryFieldFromItsOffsetAndSavesTheSameBytes) {
    const RecordCase& c = GetParam();

    // The layout itself: the fields follow each other without gap or overlap up to the record's size.
    std::vector<Field> byOffset = c.fields;
    std::sort(byOffset.begin(), byOffset.end(),
              [](const Field& a, const Field& b) { return a.offset < b.offset; });
    size_t end = 0;
    for (const Field& field : byOffset) {
        ASSERT_EQ(field.offset, end) << field.name;
        if (const auto* text = std::get_if<std::string>(&field.value)) {
            ASSERT_LT(text->size(), field.width) << field.name;
        }
        end += field.width;
    }
    ASSERT_EQ(end, c.size);

    const std::vector<uint8_t> record = RecordBytes(c);
    const std::filesystem::path file = home.Path() / "setting" / c.file;
    // The setting folder is created under the temporary home before the record is written there.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));

    std::unique_ptr<CFunction> module = c.make(context);
    // The module must look for its record at this path, or LoadSetting would read something else.
    ASSERT_EQ(module->SettingsPath(), file);
    ASSERT_TRUE(module->LoadSetting());
    const Values values = c.read(*module);
    // Equal counts catch keys the reader gives beyond the layout's fields.
    EXPECT_EQ(values.size(), c.fields.size());
    for (const Field& field : c.fields) {
        const auto found = values.find(field.name);
        if (found == values.end()) {
            ADD_FAILURE() << field.name << " is not among the module's settings";
            continue;
        }
        // Variant equality also compares the held type, so a field read as the wrong integer width
        // fails even when the number matches.
        EXPECT_EQ(found->second, field.value) << field.name;
    }

    // The loaded file is removed first, so the compared bytes are ones SaveSetting actually wrote.
    std::filesystem::remove(file);
    ASSERT_TRUE(module->SaveSetting());
    const std::vector<uint8_t> saved = FileBytes(file);
    EXPECT_TRUE(saved == record) << Differences(c, saved, record);
}

// The module's own table must agree with the test's layout and with Init.
TEST_P(SettingsRecordsTest, TheModulesTableDescribesTheLayoutAndItsDefaultsAreWhatInitSets) {
    const RecordCase& c = GetParam();
    std::unique_ptr<CFunction> module = c.make(context);
    const SettingsTable table = module->Settings();

    // The table's fields are the layout's fields up to the table's end (a hole list follows some), in the
    // order of their offsets, each with the layout's offset and width.
    std::vector<Field> covered;
    for (const Field& field : c.fields) {
        // Fields at or past the table's size are left out; the hole lists of the hole search
        // record lie there.
        if (field.offset < table.Size()) covered.push_back(field);
    }
    std::sort(covered.begin(), covered.end(),
              [](const Field& a, const Field& b) { return a.offset < b.offset; });
    ASSERT_EQ(table.Fields().size(), covered.size());
    for (size_t i = 0; i < covered.size(); ++i) {
        const SettingField& field = table.Fields()[i];
        EXPECT_EQ(field.name, covered[i].name);
        EXPECT_EQ(field.offset, covered[i].offset) << field.name;
        EXPECT_EQ(FieldWidth(field.field), covered[i].width) << field.name;
    }

    // Init leaves every field at the table's default, which a module made from the table's record alone
    // loads back.
    module->Init();
    const Values defaults = c.read(*module);
    ASSERT_TRUE(module->SaveSetting());
    std::unique_ptr<CFunction> loaded = c.make(context);
    ASSERT_TRUE(loaded->LoadSetting());
    EXPECT_EQ(c.read(*loaded), defaults);
    for (const SettingField& field : table.Fields()) {
        const Value value = defaults.at(field.name);
        // Text defaults compare as strings. Numeric defaults are held as double and cast to the
        // field's type first, so 0.1 becomes 0.1f and matches a float field widened to double.
        if (const auto* text = std::get_if<std::string>(&field.initial)) {
            EXPECT_EQ(std::get<std::string>(value), *text) << field.name;
        } else {
            const double initial = std::get<double>(field.initial);
            std::visit(
                [&](const auto& v) {
                    if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
                        EXPECT_EQ(static_cast<double>(v),
                                  static_cast<double>(static_cast<decltype(v)>(initial)))
                            << field.name;
                    }
                },
                value);
        }
    }
}

// Each instance is named by the case's label, so labels must be unique and fit GoogleTest's
// test-name rules.
INSTANTIATE_TEST_SUITE_P(EveryModule, SettingsRecordsTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.label; });

}  // namespace
