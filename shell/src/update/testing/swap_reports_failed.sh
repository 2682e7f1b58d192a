#!/bin/sh
# Stands in for the exchange helper on a file system that cannot exchange two folders.
echo failed
