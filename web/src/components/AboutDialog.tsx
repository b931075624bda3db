import { APPLICATION_IDENTIFIER, PRODUCT_NAME, PRODUCT_VERSION } from '../lib/product.ts';
import { Modal, ModalBody, ModalClose, ModalFooter, ModalHeader } from './ui/modal.tsx';

const CREDITS = [
  'Hydrometric stations, real-time observations, HYDAT archive, and Water Office provisional daily means: Water Survey of Canada / Environment and Climate Change Canada (Open Government Licence – Canada; ECCC Data Servers End-use Licence 2.1 for GeoMet services).',
  'Climate stations, climate-daily / climate-hourly, and SWOB: Environment and Climate Change Canada (Open Government Licence – Canada; ECCC Data Servers End-use Licence 2.1 for GeoMet services).',
  'Basemap: \u00a9 OpenStreetMap contributors (ODbL).',
  'Optional hydrography: National Hydro Network (NHN), Natural Resources Canada (Open Government Licence – Canada).',
];

const codeClass = 'rounded bg-muted px-1 py-px text-[11px] text-foreground';

export function AboutDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Modal open={open} onClose={onClose} className="about-dialog">
      <ModalHeader
        icon={<img src="/favicon.png" alt="" width={36} height={36} className="rounded-lg" />}
        eyebrow="Application"
        title={`${PRODUCT_NAME} ${PRODUCT_VERSION}`}
        closeLabel="Close about dialog"
      />
      <ModalBody className="flex flex-col gap-3 text-xs leading-relaxed">
        <p className="m-0 text-[13px] text-foreground">
          Open-source hydrometric and meteorological workstation for Canada.
        </p>
        <p className="m-0 text-muted-foreground">
          Veltrane is not affiliated with or endorsed by Environment and Climate Change Canada or the
          Water Survey of Canada.
        </p>
        <section>
          <h3 className="eyebrow m-0 mb-1.5">Data credits</h3>
          <ul className="m-0 flex list-disc flex-col gap-1.5 pl-4 text-muted-foreground">
            {CREDITS.map((credit) => (
              <li key={credit}>{credit}</li>
            ))}
          </ul>
        </section>
        <section>
          <h3 className="eyebrow m-0 mb-1.5">Privacy</h3>
          <p className="m-0 text-muted-foreground">
            No telemetry. Network use is limited to ECCC GeoMet, the official HYDAT host, the Water
            Office real-time CSV service, OpenFreeMap basemap tiles, MapLibre glyphs, and NRCan NHN
            when the overlay is enabled. Local data is stored under{' '}
            <code className={codeClass}>{`%APPDATA%\\${APPLICATION_IDENTIFIER}\\`}</code> on Windows or{' '}
            <code className={codeClass}>{`~/.local/share/${APPLICATION_IDENTIFIER}/`}</code> on Linux.
          </p>
        </section>
      </ModalBody>
      <ModalFooter>
        <ModalClose>Close</ModalClose>
      </ModalFooter>
    </Modal>
  );
}
