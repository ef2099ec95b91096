"""Shared test doubles: fake API and IODD objects, scripted masters, loopback peers."""
