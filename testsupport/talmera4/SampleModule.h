#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "talmera4/core/Function.h"

// Rows logged by the code under test, by channel.
class RecordingLog final : public ILog {
public:
    struct Row {
        std::string channel, text;
    };
    void LogResult(const char* text) override { Add("Result", text); }
    void LogSettingChange(const char* text) override { Add("SettingChange", text); }
    void LogError(const char* text) override { Add("Error", text); }
    std::vector<Row> Rows() const {
        std::lock_guard lock(mutex_);
        return rows_;
    }

private:
    void Add(const char* channel, const char* text) {
        std::lock_guard lock(mutex_);
        rows_.push_back({channel, text ? text : ""});
    }
    mutable std::mutex mutex_;
    std::vector<Row> rows_;
};

// A module with the EM camera's settings record (37 bytes), a text field and a gated worker.
class CFSample final : public CFunction {
public:
    explicit CFSample(ModuleContext& context) : CFunction(context, ModuleEMCam) {}

    bool Start() override;
    bool ApplyProperties() override;
    void Init() override;
    SettingsTable Settings() override;
    PropertyTable Properties() override;

    void FinishRunLater() { ShowChangedSettings(); }

    int32_t ExposureMs = 0, HardwareWidth = 0, HardwareHeight = 0;
    int32_t RegionLeft = 0, RegionTop = 0, RegionRight = 0, RegionBottom = 0, BinX = 0, BinY = 0;
    uint8_t FlipImage = 0;
    char Label[8] = {};
    win::Event Gate{win::EventReset::Manual};  // the worker runs until this is set
    std::atomic<int> Runs{0};
    std::atomic<int> Applied{0};
};

// A fresh program folder per test, removed afterwards.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};
