/*
 * Exercises PowellOptimization through Objective, a subclass whose MainFunc counts evaluations and
 * forwards the parameters to any callable. The fixture installs RecordMessage as the Powell
 * message handler in SetUp and removes it in TearDown, so messages gathers every message one test
 * triggers and the test can assert that none or exactly one arrived. The cases check convergence
 * to known minima, bit-identical fixed parameters, early exit on NaN, non-positive dimensions, the
 * lifetime of the line-search buffers, and that runs on two threads match a sequential run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ctf/PowellOptimization.h"

namespace {

// An optimiser over any objective, counting evaluations.
class Objective : public PowellOptimization {
public:
    explicit Objective(std::function<float(const float*)> function) : function_(std::move(function)) {}
    float MainFunc(float* parameters) override {
        // Counted before the call, so an evaluation that returns NaN still counts; the NaN test
        // relies on exactly one evaluation at the start.
        ++Evaluations;
        return function_(parameters);
    }
    int Evaluations = 0;

private:
    std::function<float(const float*)> function_;
};

// Guarded by a mutex because the handler is a plain function that any thread running an optimiser
// could call.
std::mutex messagesLock;
std::vector<std::string> messages;

void RecordMessage(const char* text) {
    std::lock_guard lock(messagesLock);
    messages.emplace_back(text);
}

class PowellTest : public ::testing::Test {
protected:
    void SetUp() override {
        messages.clear();
        // messages is cleared before the handler goes in, so each test sees only its own messages.
        SetPowellMessageHandler(&RecordMessage);
    }
    void TearDown() override { SetPowellMessageHandler(nullptr); }
};

// Minimum 0 at (1, -2); the form stays positive definite because the matrix [[1, 0.25], [0.25, 2]]
// has determinant 2 - 0.0625 > 0.
float Quadratic(const float* p) {
    const float x = p[0] - 1.0f, y = p[1] + 2.0f;
    return x * x + 2.0f * y * y + 0.5f * x * y;
}

// Minimum 0 at (1, 1) at the end of a curved valley along y = x², which is why its case allows a
// looser distance from the minimum.
float Rosenbrock(const float* p) {
    const float a = p[1] - p[0] * p[0], b = 1.0f - p[0];
    return 100.0f * a * a + b * b;
}

struct MinimumCase {
    const char* name;
    float (*function)(const float*);
    float start[2];
    float minimum[2];
    // Copied into the optimiser's Tolerance before the run; tolerance below is the allowed
    // distance of each coordinate from minimum.
    float functionTolerance;
    float tolerance;
};

TEST_F(PowellTest, ReachesKnownMinima) {
    const MinimumCase cases[] = {
        {"quadratic", &Quadratic, {-3.0f, 4.0f}, {1.0f, -2.0f}, 0.01f, 1e-3f},
        {"rosenbrock", &Rosenbrock, {-1.2f, 1.0f}, {1.0f, 1.0f}, 1e-6f, 2e-2f},
    };
    for (const MinimumCase& c : cases) {
        SCOPED_TRACE(c.name);
        Objective objective(c.function);
        objective.SetDimension(2);
        objective.Tolerance = c.functionTolerance;
        float point[2] = {c.start[0], c.start[1]};
        float value = 0.0f;
        EXPECT_TRUE(objective.Minimize(point, &value));
        EXPECT_NEAR(point[0], c.minimum[0], c.tolerance);
        EXPECT_NEAR(point[1], c.minimum[1], c.tolerance);
        // The returned value must equal a fresh evaluation at the returned point, so value and
        // point belong to the same evaluation.
        EXPECT_FLOAT_EQ(value, c.function(point));
        EXPECT_LT(objective.Iterations, 100);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(PowellTest, FixedParametersComeBackBitIdentical) {
    Objective objective([](const float* p) {
        return (p[0] - 3.0f) * (p[0] - 3.0f) + (p[1] - 5.0f) * (p[1] - 5.0f) + (p[2] + 1.0f) * (p[2] + 1.0f) +
               p[3] * p[3];
    });
    objective.SetDimension(4);
    const uint8_t flags[4] = {1, 0, 1, 0};
    std::memcpy(objective.FreeFlags, flags, 4);
    // Must follow the change to FreeFlags: row j of Directions becomes the unit vector e_j when
    // parameter j is free and all zeros otherwise, as the loop checks.
    objective.ResetDirections();
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(objective.Directions[j * 4 + i], (i == j && flags[i]) ? 1.0f : 0.0f);
        }
    }
    // Both fixed values lie away from their own minima (5 and 0), so any search along them would
    // move them.
    float point[4] = {0.0f, 0.123456789f, 7.0f, -1.0e-7f};
    const float fixed1 = point[1], fixed3 = point[3];
    float value = 0.0f;
    EXPECT_TRUE(objective.Minimize(point, &value));
    EXPECT_NEAR(point[0], 3.0f, 1e-3f);
    EXPECT_NEAR(point[2], -1.0f, 1e-3f);
    // memcmp compares bit patterns, which also tells -0 from 0.
    EXPECT_EQ(std::memcmp(&point[1], &fixed1, sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(&point[3], &fixed3, sizeof(float)), 0);
}

TEST_F(PowellTest, StartAtTheMinimumConvergesInTheFirstIteration) {
    Objective objective([](const float* p) { return p[0] * p[0] + p[1] * p[1]; });
    objective.SetDimension(2);
    float point[2] = {0.0f, 0.0f};
    // Starts at 1 so the test sees Minimize overwrite it with f(0, 0) = 0.
    float value = 1.0f;
    EXPECT_TRUE(objective.Minimize(point, &value));
    EXPECT_EQ(objective.Iterations, 1);
    EXPECT_EQ(point[0], 0.0f);
    EXPECT_EQ(point[1], 0.0f);
    EXPECT_EQ(value, 0.0f);
}

TEST_F(PowellTest, NotANumberEndsTheMinimisationAtOnce) {
    Objective atStart([](const float*) { return std::nanf(""); });
    atStart.SetDimension(2);
    float point[2] = {1.0f, 2.0f};
    float value = 0.0f;
    EXPECT_FALSE(atStart.Minimize(point, &value));
    // Only the starting evaluation happens: its NaN ends the run before any line search, and the
    // point is left as given.
    EXPECT_EQ(atStart.Evaluations, 1);
    EXPECT_EQ(point[0], 1.0f);

    // Finite at the start, not a number a little way along the first direction.
    Objective alongTheLine([](const float* p) { return p[0] < 0.5f ? -p[0] : std::nanf(""); });
    alongTheLine.SetDimension(1);
    float x = 0.0f;
    EXPECT_FALSE(alongTheLine.Minimize(&x, &value));
    EXPECT_TRUE(std::isnan(value));
    // The run stops soon after meeting NaN instead of searching on, and produces no message.
    EXPECT_LT(alongTheLine.Evaluations, 10);
    EXPECT_TRUE(messages.empty());
}

TEST_F(PowellTest, NonPositiveDimensionGivesEmptyArraysAndOneMessage) {
    for (int32_t n : {0, -3}) {
        messages.clear();
        Objective objective([](const float*) { return 1.0f; });
        // Set to 2 first so the next call has arrays to release, not only null ones to keep.
        objective.SetDimension(2);
        objective.SetDimension(n);
        EXPECT_EQ(objective.Dimension, 0);
        EXPECT_EQ(objective.Directions, nullptr);
        EXPECT_EQ(objective.FreeFlags, nullptr);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "Wrong number of MainFunc arguments.");
        // With no arrays, ResetDirections adds a second message.
        objective.ResetDirections();
        EXPECT_EQ(messages.size(), 2u);
        float value = 0.0f;
        // With no parameters a null point is accepted, and the value is the objective's constant
        // 1.
        EXPECT_TRUE(objective.Minimize(nullptr, &value));
        EXPECT_EQ(value, 1.0f);
    }
}

TEST_F(PowellTest, LineSearchBuffersExistOnlyDuringTheSearch) {
    // Set before Minimize runs, so the lambda can inspect the object it belongs to.
    Objective* self = nullptr;
    bool sawBuffers = false;
    Objective objective([&](const float* p) {
        sawBuffers = sawBuffers || (self->LinePoint != nullptr && self->LineDirection != nullptr);
        return (p[0] - 2.0f) * (p[0] - 2.0f);
    });
    self = &objective;
    objective.SetDimension(1);
    float x = 0.0f, value = 0.0f;
    EXPECT_TRUE(objective.Minimize(&x, &value));
    EXPECT_TRUE(sawBuffers);
    EXPECT_EQ(objective.LinePoint, nullptr);
    EXPECT_EQ(objective.LineDirection, nullptr);
    EXPECT_EQ(objective.LineLength, 1);
}

TEST_F(PowellTest, TwoObjectsOnTwoThreadsGiveTheSequentialResult) {
    auto run = [](float* point) {
        Objective objective(&Rosenbrock);
        objective.SetDimension(2);
        float value = 0.0f;
        objective.Minimize(point, &value);
    };
    float sequential[2] = {-1.2f, 1.0f};
    run(sequential);
    float a[2] = {-1.2f, 1.0f}, b[2] = {-1.2f, 1.0f};
    std::thread first(run, a), second(run, b);
    first.join();
    second.join();
    // Bitwise equality: two concurrent objects must not change each other's arithmetic at all.
    EXPECT_EQ(std::memcmp(a, sequential, sizeof a), 0);
    EXPECT_EQ(std::memcmp(b, sequential, sizeof b), 0);
}

TEST_F(PowellTest, BaseObjectiveIsZero) {
    PowellOptimization base;
    float p = 5.0f;
    // The base MainFunc returns 0; the defaults checked are Tolerance 0.01 and Dimension 0.
    EXPECT_EQ(base.MainFunc(&p), 0.0f);
    EXPECT_EQ(base.Tolerance, 0.01f);
    EXPECT_EQ(base.Dimension, 0);
}

}  // namespace
