// Brings up what loads over the network need, as the program does at
// start-up: the network lock and Winsock 1.1. A test program includes this
// once to register it for the whole run. Windows builds only.
#pragma once

#include <winsock2.h>

#include <gtest/gtest.h>

#include "net/tcp_driver.h"

class network_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        net_lock_init();
        WSADATA winsock;
        WSAStartup(MAKEWORD(1, 1), &winsock);
    }
    void TearDown() override
    {
        WSACleanup();
        net_lock_delete();
    }
};

inline const ::testing::Environment *const network_environment_registered =
    ::testing::AddGlobalTestEnvironment(new network_environment);
