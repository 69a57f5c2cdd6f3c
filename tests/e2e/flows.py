"""Steps through the real front end that several end-to-end tests share."""

import os
import time

PASSWORD = "Correct-Horse-42!"


def shot(driver, artifacts, name):
    time.sleep(0.8)  # let entry animations and colour transitions finish
    driver.screenshot(os.path.join(artifacts, f"{name}.png"))


def field(label):
    """XPath of the input (or text area, or select) that follows a label with this text."""
    return (f"//label[normalize-space(.)={label!r}]/following::*"
            "[self::input or self::textarea or self::select][1]")


def profile_entry(name):
    return f"//button[.//*[normalize-space(.)={name!r}]]"


def fill_create_profile(d, name):
    d.type(field("Profile Name"), name, "xpath")
    d.type(field("Master Password"), PASSWORD, "xpath")
    d.type(field("Confirm Password"), PASSWORD, "xpath")
    d.wait_text("Password strength: Strong")
    d.click_text("Create Profile")


def unlock(d, name):
    d.click(profile_entry(name), "xpath")
    d.wait_text("Enter your master password to unlock")
    d.type("input[type=password]", PASSWORD)
    d.click_text("Unlock Profile")
    d.find("header.navbar")


def first_run(d, name):
    """From a fresh data folder to the unlocked main view."""
    d.wait_text("Welcome to Orvane")
    d.click_text("Skip Intro")
    fill_create_profile(d, name)
    d.wait_text("Welcome Back")
    unlock(d, name)


def restart(d):
    d.async_script("window.__ORVANE__.invoke('plugin:window|close', {label: 'main'}); done(null);")
    if d.app_exit_code() != 0:
        raise AssertionError("the app did not exit cleanly")
    d.end_session()
    d.start()
