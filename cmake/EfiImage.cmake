# The firmware image build/efi/BOOTX64.EFI (filled in by the EFI platform).
