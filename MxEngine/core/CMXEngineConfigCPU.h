// The variable store of the processor builds. See CMXEngineConfig.h for the interface.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <mutex>
#include <string>

#include "MxEngine/include/CMXEngineConfig.h"

class CMXEngineProcCore;

class CMXEngineConfigCPU final : public CMXEngineConfig {
public:
    explicit CMXEngineConfigCPU(CMXEngineBaseRef* owner);
    ~CMXEngineConfigCPU() override;
    CMXEngineConfigCPU(const CMXEngineConfigCPU&) = delete;
    CMXEngineConfigCPU& operator=(const CMXEngineConfigCPU&) = delete;

    int* GetMemberBlock() override;
    void Load() override;
    void Save() override;
    CMXEngineBaseRef* GetEngine() override;
    std::vector<std::uint8_t> GetProfileBin(const wchar_t* key) override;
    void WriteProfileBin(const wchar_t* key, const void* data, int size) override;
    void WriteProfileBinVector(const wchar_t* key, std::vector<std::uint8_t>& data) override;
    int GetProfileInt(const wchar_t* key, int defaultValue) override;
    void WriteProfileInt(const wchar_t* key, int value) override;
    std::wstring GetProfileString(const wchar_t* key, const wchar_t* defaultValue) override;
    void WriteProfileString(const wchar_t* key, const wchar_t* value) override;
    float GetProfileFloat(const wchar_t* key, float defaultValue) override;
    void WriteProfileFloat(const wchar_t* key, float value) override;
    void GetI(int id, int* i1, int* i2, int bank) override;
    void GetI(int id, long* i1, long* i2, int bank) override;
    void GetF(int id, float* f1, float* f2, int bank) override;
    std::int64_t* GetPtr(int id, int bank) override;
    int* GetI1(int id, int bank) override;
    int* GetI2(int id, int bank) override;
    float* GetF1(int id, int bank) override;
    float* GetF2(int id, int bank) override;
    tagMX_VAR* GetVar(int id, int bank) override;
    tagMX_VAR* GetPrevVar(int id, int bank) override;
    int GetVersion(int id) override;
    void PutVars(const int* ids, const tagMX_VAR* records, int count, int bank) override;
    void PutVar(int id, const tagMX_VAR* record, int bank) override;
    void PutI1Silent(int id, int value, int bank) override;
    void Touch(int id, int index, int bank, bool notify) override;
    void PutI1(int id, int value, int bank, bool notify) override;
    void PutPtr(int id, std::int64_t value, int bank, bool notify) override;
    void PutI1Raw(int id, int value, int bank) override;
    void PutI2(int id, int value, int bank, bool notify) override;
    void PutI2Raw(int id, int value, int bank) override;
    void PutF1(int id, float value, int bank, bool notify) override;
    void PutF2(int id, float value, int bank, bool notify) override;
    void PutI(int id, int i1, int i2, int bank, bool notify) override;
    void PutF(int id, float f1, float f2, int bank, bool notify) override;
    // The text as this thread's own copy, valid until the same thread asks for the same id again.
    const wchar_t* GetStr(int id) override;
    // A copy of the text, taken under the text lock, for the engine's own readers.
    std::wstring GetText(int id);
    void PutStr(int id, const wchar_t* text, bool notify, int index, int bank) override;
    void LoadStr(int id, const wchar_t* key) override;
    void SaveStr(int id, const wchar_t* key) override;
    void LoadI1(int id, const wchar_t* key) override;
    void LoadI2(int id, const wchar_t* key) override;
    void LoadF1(int id, const wchar_t* key) override;
    void LoadF2(int id, const wchar_t* key) override;
    void SaveI1(int id, const wchar_t* key) override;
    void SaveI2(int id, const wchar_t* key) override;
    void SaveF1(int id, const wchar_t* key) override;
    void SaveF2(int id, const wchar_t* key) override;
    void SetDefaultsHook() override;
    void SetDefaults() override;
    void PutResultLevel(int id, int stage, float rate, float cutoff, int highPass, int extra) override;
    void GetResultLevel(int id, int stage, float* rate, float* cutoff, int* highPass, int* active) override;
    bool IsStatVar(int id) override;
    int* GetModuleVar62() override;
    float GetStatLevelRaw(int id) override;

    static bool IsStatId(int id) { return id >= 169 && id <= 436; }
    // The current record of from becomes the current record of to in one bank, without a version change, a
    // previous record or a notification.
    void CopyRecord(int from, int to, int bank);
    // The ids written in bank (1 to 10) by any write since ForgetWritten; none for bank 0.
    std::bitset<MX_VAR_CNT> WrittenIds(int bank) const;
    void ForgetWritten();

    // The memory in MiB that a frame set-up may take for its rings and planes; a frame that needs more is
    // refused. A setting of its own ("filterRingMemory"), half the machine's memory by default.
    int RingMemoryMiB() const { return ringMemoryMiB_.load(); }
    void LoadRingMemory(const wchar_t* key);
    static int DefaultRingMemoryMiB();

    // Turbo mode lifts the rate limits by writing them 0. The operator's limits stay what the settings keep:
    // a save writes the value each had until another write of that variable replaces the zero.
    void LiftRateLimits();
    // f1 of id as the settings keep it.
    float SettingF1(int id);

private:
    enum class Feed { AllBanks, Bank0Only };

    CMXEngineProcCore* Core() const;
    bool EngineLocked() const;
    // Copies the current record of (id, bank) into its previous record.
    void KeepPrevious(int id, int bank);
    // Marks id written in bank, unless it is bank 0.
    void MarkWritten(int id, int bank);
    void Count(int id);
    void Notify(int id, int index, int bank);
    // The filtered value of a statistics variable: advances its filter chain by one input.
    float Filter(int id, float raw);
    void FeedStatistics(int id, float value, int bank, Feed ldFeed);
    // Whether the float fields of bank hold (filtered, raw) rather than (raw, filtered).
    bool GlobalFilter(int bank) const;
    void PutRecordFloats(int id, const tagMX_VAR& record, int bank);
    // The mask block of the settings: the stored mask on load, the working mask on save.
    void LoadMask();
    void SaveMask();

    std::atomic<int> loadInProgress_{0};
    std::atomic<int> saveInProgress_{0};
    std::array<std::atomic<int>, MX_VAR_CNT> versions_{};
    // One bit per id and bank but bank 0: written since ForgetWritten.
    std::array<std::array<std::atomic<std::uint64_t>, (MX_VAR_CNT + 63) / 64>, MX_BANK_CNT> written_{};
    tagMX_VAR previous_[MX_BANK_CNT][MX_VAR_CNT] = {};
    tagMX_VAR current_[MX_BANK_CNT][MX_VAR_CNT] = {};
    std::atomic<int> ringMemoryMiB_{DefaultRingMemoryMiB()};
    struct LiftedLimit {
        int id;
        float value = 0.0f;
        int version = -1; // of the id right after the lift; -1 while nothing is lifted
    };
    std::mutex liftLock_;
    std::array<LiftedLimit, 2> liftedLimits_{LiftedLimit{MX_VAR_FPSMAXR}, LiftedLimit{MX_VAR_FPSMAXF}};
    mutable std::mutex textLock_;
    std::wstring texts_[MX_VAR_CNT];
    CMXEngineBaseRef* owner_;
    int defaultsInProgress_ = 0; // changed only through std::atomic_ref
};
