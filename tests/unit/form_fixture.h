#pragma once

#include "fake_backend.h"
#include "slideshow/form1.h"

#include <gtest/gtest.h>
#include <memory>

// A Form1 created and shown at t = 0 on the platform over a fake backend.
class ShownForm : public ::testing::Test {
protected:
    void show_form() {
        auto form = slideshow::Form1::create(platform);
        ASSERT_FALSE(form.is_error()) << form.error().step << ": " << form.error().reason;
        m_form = std::move(form).value();
        ASSERT_TRUE(m_form->show());
    }

    // Runs the event loop until `until` (ms since creation).
    void run_until(long long until) {
        auto status = fake.advance(*m_form, fake::Milliseconds{until});
        ASSERT_FALSE(status.is_error()) << status.error().step << ": " << status.error().reason;
    }

    slideshow::Form1& form() { return *m_form; }

    fake::FakeBackend fake;
    platform::Platform platform{fake};

private:
    std::unique_ptr<slideshow::Form1> m_form;
};
