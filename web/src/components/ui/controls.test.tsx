import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Button } from './button.tsx';
import { Checkbox } from './checkbox.tsx';
import { Field, Input } from './field.tsx';
import { Modal, ModalBody, ModalClose, ModalFooter, ModalHeader } from './modal.tsx';
import { Select } from './select.tsx';

describe('the styled controls', () => {
  it('a checkbox reports its new state', () => {
    const change = vi.fn();
    render(
      <Checkbox checked={false} onCheckedChange={change}>
        Active stations
      </Checkbox>,
    );
    fireEvent.click(screen.getByRole('checkbox', { name: 'Active stations' }));
    expect(change).toHaveBeenCalledWith(true);
  });

  it('a select shows the chosen option', () => {
    render(
      <Select
        label="Source"
        value="geoMet"
        onChange={() => {}}
        options={[
          { value: 'auto', label: 'Auto (HYDAT, then GeoMet)' },
          { value: 'geoMet', label: 'GeoMet' },
        ]}
      />,
    );
    expect(screen.getByRole('combobox', { name: 'Source' })).toHaveTextContent('GeoMet');
  });

  it('a disabled option marks its reason with an icon, not a text glyph', async () => {
    render(
      <Select
        label="Variable"
        value="temp"
        onChange={() => {}}
        options={[
          { value: 'temp', label: 'Air temperature' },
          { value: 'snow', label: 'Snow depth', disabledReason: 'No recent values' },
        ]}
      />,
    );
    fireEvent.click(screen.getByRole('combobox', { name: 'Variable' }));
    const option = await screen.findByRole('option', { name: 'Snow depth' });
    expect(option).toHaveAttribute('aria-disabled', 'true');
    expect(option.textContent).toBe('Snow depth');
    expect(option.querySelector('svg')).not.toBeNull();
  });

  it('a field labels its input', () => {
    render(
      <Field label="Start date">
        <Input placeholder="YYYY-MM-DD" />
      </Field>,
    );
    expect(screen.getByLabelText('Start date')).toHaveAttribute('placeholder', 'YYYY-MM-DD');
  });

  it('a disabled button does not act', () => {
    const click = vi.fn();
    render(
      <Button disabled onClick={click}>
        Sync
      </Button>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Sync' }));
    expect(click).not.toHaveBeenCalled();
  });

  it('a modal is labelled by its heading and closes from its buttons', async () => {
    function Harness() {
      const [open, setOpen] = useState(true);
      return (
        <Modal open={open} onClose={() => setOpen(false)}>
          <ModalHeader eyebrow="Local archive" title="HYDAT data source" closeLabel="Close it" />
          <ModalBody>Body</ModalBody>
          <ModalFooter>
            <ModalClose>Close</ModalClose>
          </ModalFooter>
        </Modal>
      );
    }
    render(<Harness />);
    expect(await screen.findByRole('dialog', { name: 'HYDAT data source' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Close it' }));
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });
});
