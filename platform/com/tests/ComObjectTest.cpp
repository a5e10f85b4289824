/*
 * Exercises the reference counting and interface lookup that ComObject gives a class, with Circle
 * as an object that has two separate interfaces. MakeComObject yields an object with a count of
 * one; tests that call Detach own that reference and release it by hand, the others leave it to
 * CComPtr. The destructor of Circle raises g_destroyed, which the fixture sets to zero before each
 * test, so a value of one after the last Release shows that the object died exactly once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"

namespace {

// The four ids differ in their last byte alone. IID_INotListed stands in no ComInterface list and
// serves the lookup that has to fail.
constexpr IID IID_IShape = {0x6a0f3c51, 0x1b2d, 0x4e7a, {0x90, 0x11, 0x2c, 0x4b, 0x7e, 0x01, 0x5d, 0x01}};
constexpr IID IID_ICircle = {0x6a0f3c51, 0x1b2d, 0x4e7a, {0x90, 0x11, 0x2c, 0x4b, 0x7e, 0x01, 0x5d, 0x02}};
constexpr IID IID_ILabel = {0x6a0f3c51, 0x1b2d, 0x4e7a, {0x90, 0x11, 0x2c, 0x4b, 0x7e, 0x01, 0x5d, 0x03}};
constexpr IID IID_INotListed = {0x6a0f3c51, 0x1b2d, 0x4e7a, {0x90, 0x11, 0x2c, 0x4b, 0x7e, 0x01, 0x5d, 0x04}};

struct IShape : IUnknown {
    virtual int STDMETHODCALLTYPE Corners() = 0;
};
struct ICircle : IShape {
    virtual int STDMETHODCALLTYPE Radius() = 0;
};
// Derives from IUnknown separately from ICircle, so a Circle contains two IUnknown bases at
// different addresses and has to settle on one of them as its identity.
struct ILabel : IUnknown {
    virtual int STDMETHODCALLTYPE Length() = 0;
};

// Atomic because the last Release, and with it the destructor, may run on any of several threads.
std::atomic<int> g_destroyed{0};

// ICircle answers for itself and for its base IShape; ILabel is the second interface.
class Circle final : public ComObject<ComInterface<ICircle, IID_ICircle, IID_IShape>, ComInterface<ILabel, IID_ILabel>> {
public:
    Circle() = default;
    int STDMETHODCALLTYPE Corners() override { return 0; }
    int STDMETHODCALLTYPE Radius() override { return 7; }
    int STDMETHODCALLTYPE Length() override { return 11; }

private:
    // Private, so outside code cannot delete a Circle or put one on the stack; the base class
    // still reaches it through its virtual destructor.
    ~Circle() override {
        // A reference taken and dropped while going away must not delete the object again.
        AddRef();
        // With a plain count this pair would go from 0 to 1 and back to 0, and reaching zero a
        // second time would start a second delete.
        Release();
        ++g_destroyed;
    }
};

class ComObjectTest : public ::testing::Test {
protected:
    void SetUp() override { g_destroyed = 0; }
};

template <class Itf>
Itf* Query(IUnknown* object, REFIID riid) {
    void* out = nullptr;
    EXPECT_EQ(object->QueryInterface(riid, &out), S_OK);
    // A cast from void* adjusts no address, so Itf must be the very interface that riid names. The
    // caller owns the reference that comes with the pointer.
    return static_cast<Itf*>(out);
}

// Whether code outside the class may allocate a T itself, say `CComPtr<T> p(new T)`.
template <class T>
concept AllocatableOutside = requires { new T; };

}  // namespace

TEST(ComObjectMaking, OnlyMakeComObjectAllocatesAnObject) {
    static_assert(!AllocatableOutside<Circle>, "new Circle would give an object its creator must not own twice");
    struct Plain {};
    // The counter-check: without a type that passes, a concept that is false for everything would
    // go unnoticed.
    static_assert(AllocatableOutside<Plain>);
}

TEST_F(ComObjectTest, StartsWithOneReferenceForTheCreatorAndDiesOnceAtZero) {
    auto* circle = MakeComObject<Circle>().Detach();
    EXPECT_EQ(circle->AddRef(), 2u);
    EXPECT_EQ(circle->Release(), 1u);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(circle->Release(), 0u);
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ComObjectTest, MakeComObjectHandsItsOnlyReferenceToTheCreator) {
    {
        // The temporary smart pointer is gone at the end of this statement, so the count must be
        // back at one, and the next AddRef gives 2.
        CComPtr<ICircle> owner = MakeComObject<Circle>();
        EXPECT_EQ(owner->AddRef(), 2u);
        EXPECT_EQ(owner->Release(), 1u);
    }
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ComObjectTest, AnswersEachListedInterfaceWithItsBase) {
    auto* circle = MakeComObject<Circle>().Detach();
    struct Case {
        const IID* iid;
        // Calls through the pointer exactly as QueryInterface returned it. A pointer to the wrong
        // base would run a method of another interface, which the distinct results 7, 100 and 11
        // reveal.
        int (*call)(void*);
    };
    const Case cases[] = {
        {&IID_ICircle, [](void* p) { return static_cast<ICircle*>(p)->Radius(); }},
        {&IID_IShape, [](void* p) { return static_cast<IShape*>(p)->Corners() + 100; }},
        {&IID_ILabel, [](void* p) { return static_cast<ILabel*>(p)->Length(); }},
    };
    const int expected[] = {7, 100, 11};
    ULONG refs = 1;
    for (size_t i = 0; i < std::size(cases); ++i) {
        void* out = nullptr;
        ASSERT_EQ(circle->QueryInterface(*cases[i].iid, &out), S_OK) << i;
        EXPECT_EQ(cases[i].call(out), expected[i]) << i;
        ++refs;  // the reference QueryInterface took
        // In the first round refs is 2, so the probing AddRef returns 3 and the Release after it
        // restores 2. After three rounds refs is 4.
        EXPECT_EQ(circle->AddRef(), refs + 1) << i;
        circle->Release();
    }
    EXPECT_EQ(Query<ICircle>(static_cast<ICircle*>(circle), IID_ICircle), static_cast<ICircle*>(circle));
    EXPECT_EQ(Query<ILabel>(static_cast<ICircle*>(circle), IID_ILabel), static_cast<ILabel*>(circle));
    // Each Query call above took one more reference, so 1 + 3 + 2 = 6 releases are due, and the
    // object may die only at the sixth.
    refs += 2;
    while (refs-- > 0) circle->Release();
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ComObjectTest, IUnknownFromAnyInterfaceIsTheSamePointer) {
    CComPtr<ICircle> circle = MakeComObject<Circle>();
    CComPtr<ILabel> label;
    ASSERT_EQ(circle.QueryInterface(IID_ILabel, &label), S_OK);
    ASSERT_NE(static_cast<void*>(static_cast<ILabel*>(label)), static_cast<void*>(static_cast<ICircle*>(circle)));

    CComPtr<IUnknown> fromCircle, fromLabel;
    ASSERT_EQ(circle.QueryInterface(IID_IUnknown, &fromCircle), S_OK);
    ASSERT_EQ(label.QueryInterface(IID_IUnknown, &fromLabel), S_OK);
    EXPECT_EQ(fromCircle.p, fromLabel.p);
    EXPECT_EQ(fromCircle.p, static_cast<IUnknown*>(static_cast<ICircle*>(circle)));
    // Counting through either interface counts the one object.
    EXPECT_EQ(label->AddRef(), 5u);
    // Four smart pointers hold one reference each, so the AddRef through the label gives 5 and
    // this Release through the circle gives 4.
    EXPECT_EQ(circle->Release(), 4u);
}

TEST_F(ComObjectTest, UnlistedInterfaceGivesENoInterfaceAndANullOutPointer) {
    CComPtr<ICircle> circle = MakeComObject<Circle>();
    // The start value is neither null nor valid, which makes it visible that a failed lookup
    // clears the out pointer.
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(circle->QueryInterface(IID_INotListed, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(circle->QueryInterface(IID_ICircle, nullptr), E_POINTER);
    EXPECT_EQ(circle->AddRef(), 2u) << "a failed QueryInterface takes no reference";
    circle->Release();
}

TEST_F(ComObjectTest, CountIsAtomicAndTheLastOfManyReleasesDestroysOnce) {
    auto* circle = MakeComObject<Circle>().Detach();
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([circle] {
            // The creator's reference stays in place meanwhile, so the count must not reach zero
            // here. A lost update would shift it and make the object die too early or not at all.
            for (int i = 0; i < 20000; ++i) {
                circle->AddRef();
                circle->Release();
            }
        });
    for (auto& t : threads) t.join();
    threads.clear();
    EXPECT_EQ(g_destroyed, 0);

    // Each thread owns one reference and drops it at the same moment as the others.
    for (int t = 0; t < kThreads - 1; ++t) circle->AddRef();
    // The creator's reference and the seven added ones make eight, one for each thread. The flag
    // holds the threads back until all have been started, so that their releases meet as closely
    // as possible.
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([circle, &go] {
            while (!go) std::this_thread::yield();
            circle->Release();
        });
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(g_destroyed, 1);
}
